// A stream's data decrypted piece by piece, so that a stream of any length is
// decrypted in a few buffers: decrypt() in security_handler.h takes the data
// whole, which the check of a large image's data cannot afford.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "security_handler.h"

namespace nelvo::detail {

class StreamDecryptor {
public:
    // For the data of object `number`, `generation` under `key.streams`
    // (identity passes the bytes through).
    StreamDecryptor(const FileKey& key, std::uint64_t number, std::uint64_t generation);
    StreamDecryptor(StreamDecryptor&&) noexcept;
    StreamDecryptor& operator=(StreamDecryptor&&) noexcept;
    ~StreamDecryptor();

    // Appends the bytes that `in` decrypts to; false when the library fails
    // (a key it refuses). AES holds back its last whole block for finish().
    bool update(std::string_view in, std::string& out);
    // Appends what was held back. For AES: false when the data had fewer
    // than 16 bytes of IV, no block after it, or a last block whose PKCS#5
    // padding is not 1 to 16 bytes each holding their count (the block is
    // then appended whole). Bytes past the last whole block are no cipher
    // text and are dropped, as decrypt() drops them.
    bool finish(std::string& out);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace nelvo::detail
