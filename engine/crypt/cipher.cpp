/*
 * Sets libgcrypt up on first use, then wraps its hashing and cipher handles so that callers need
 * no setup of their own.
 */
#include "cipher.h"

#include <gcrypt.h>

namespace nelvo::detail {

// Secure memory guards passwords, and the only password here is the empty
// one.
void ensure_library() {
    // A static local runs this once even when several threads arrive together.
    // INITIALIZATION_FINISHED comes last, as it ends the setup.
    [[maybe_unused]] static const bool ready = [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
}

std::string digest(int algorithm, std::string_view data) {
    ensure_library();
    std::string out(gcry_md_get_algo_dlen(algorithm), '\0');
    gcry_md_hash_buffer(algorithm, out.data(), data.data(), data.size());
    return out;
}

std::string md5(std::string_view data) { return digest(GCRY_MD_MD5, data); }

void CipherCloser::operator()(gcry_cipher_handle* handle) const { gcry_cipher_close(handle); }

Cipher open_cipher(int algorithm, int mode, std::string_view key, std::string_view iv) {
    ensure_library();
    gcry_cipher_hd_t handle = nullptr;
    if (gcry_cipher_open(&handle, algorithm, mode, 0) != 0) return nullptr;
    // Owns the handle from here on, so a refused key or IV closes it on return.
    Cipher cipher(handle);
    if (gcry_cipher_setkey(handle, key.data(), key.size()) != 0) return nullptr;
    if (!iv.empty() && gcry_cipher_setiv(handle, iv.data(), iv.size()) != 0) return nullptr;
    return cipher;
}

}  // namespace nelvo::detail
