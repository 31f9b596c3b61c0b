#include "cipher.h"

#include <gcrypt.h>

#include <cstddef>
#include <vector>

namespace nelvo::detail {

// Secure memory guards passwords, and the only password here is the empty
// one.
void ensure_library() {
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

namespace {

// The handles handed back on one thread, for the next ones of their kind;
// closed when the thread ends. A thread uses a handle or two at a time (a
// stream's data, a string in it), of one or two kinds.
class KeptHandles {
public:
    KeptHandles() = default;
    KeptHandles(const KeptHandles&) = delete;
    KeptHandles& operator=(const KeptHandles&) = delete;
    ~KeptHandles() {
        for (const Kept& kept : kept_) gcry_cipher_close(kept.handle);
    }

    gcry_cipher_hd_t take(int algorithm, int mode) {
        for (std::size_t k = kept_.size(); k-- > 0;) {
            if (kept_[k].algorithm != algorithm || kept_[k].mode != mode) continue;
            gcry_cipher_hd_t handle = kept_[k].handle;
            kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(k));
            return handle;
        }
        return nullptr;
    }
    void keep(int algorithm, int mode, gcry_cipher_hd_t handle) {
        // Cleared of its state; its key is replaced before it is used again.
        if (kept_.size() >= MOST || gcry_cipher_reset(handle) != 0) {
            gcry_cipher_close(handle);
            return;
        }
        kept_.push_back(Kept{algorithm, mode, handle});
    }

private:
    static constexpr std::size_t MOST = 4;
    struct Kept {
        int algorithm;
        int mode;
        gcry_cipher_hd_t handle;
    };
    std::vector<Kept> kept_;
};

thread_local KeptHandles kept_handles;

}  // namespace

void CipherCloser::operator()(gcry_cipher_handle* handle) const {
    kept_handles.keep(algorithm, mode, handle);
}

Cipher open_cipher(int algorithm, int mode, std::string_view key, std::string_view iv) {
    ensure_library();
    gcry_cipher_hd_t handle = kept_handles.take(algorithm, mode);
    if (handle == nullptr && gcry_cipher_open(&handle, algorithm, mode, 0) != 0) return nullptr;
    Cipher cipher(handle, CipherCloser{algorithm, mode});
    if (gcry_cipher_setkey(handle, key.data(), key.size()) != 0) return nullptr;
    if (!iv.empty() && gcry_cipher_setiv(handle, iv.data(), iv.size()) != 0) return nullptr;
    return cipher;
}

}  // namespace nelvo::detail
