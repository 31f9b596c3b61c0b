// libgcrypt as the files of this step use it: set up once, its hashes, and
// its cipher handles closed when they go out of scope. The callers include
// <gcrypt.h> for the algorithms' numbers; this header keeps it out of the
// step's public headers.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct gcry_cipher_handle;

namespace nelvo::detail {

// libgcrypt wants its version checked once before first use.
void ensure_library();

// The hash of `data` with libgcrypt's algorithm `algorithm`.
std::string digest(int algorithm, std::string_view data);
std::string md5(std::string_view data);

// Hands a cipher back: kept for the next one of its kind (open_cipher), or
// closed.
struct CipherCloser {
    int algorithm = 0;
    int mode = 0;
    void operator()(gcry_cipher_handle* handle) const;
};
using Cipher = std::unique_ptr<gcry_cipher_handle, CipherCloser>;

// A cipher keyed with `key` (and `iv` when not empty); nothing when the
// library refuses the key. A handle handed back is keyed anew rather than
// a new one opened: the library opens each under a lock of its own, which
// threads that decrypt a hundred thousand small streams would take in turn.
Cipher open_cipher(int algorithm, int mode, std::string_view key, std::string_view iv = {});

}  // namespace nelvo::detail
