// The data of a stream decrypted piece by piece give what decrypt() gives
// for them whole, for every method and however the pieces fall; AES data
// whose padding or IV is wrong fail at finish().
#include "stream_decryptor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "security_handler.h"
#include "stream_encoding.h"

namespace nelvo::detail {
namespace {

// AES-256 gets a key of 32 bytes; the other methods, identity included, share one of 16. `streams`
// carries the method, so a decryptor built from this key needs no separate argument for it.
FileKey file_key(CryptMethod method) {
    FileKey key;
    key.bytes = method == CryptMethod::aes_256 ? std::string(32, '\x5A')
                                               : std::string(
                                                     "\x01\x23\x45\x67\x89\xAB\xCD\xEF"
                                                     "\xFE\xDC\xBA\x98\x76\x54\x32\x10",
                                                     16);
    key.streams = method;
    return key;
}

struct Decrypted {
    bool ok = false;
    std::string bytes;
};

// Object 12, generation 3 must match the numbers the tests pass to object_key(), or the keys
// differ. `piece` must not be 0, or the loop would never advance. Empty data skip the loop and
// meet finish() alone. After a failed update(), `ok` stays false and `bytes` keeps what had been
// written by then.
Decrypted decrypt_in_pieces(const FileKey& key, std::string_view data, std::size_t piece) {
    StreamDecryptor decryptor(key, 12, 3);
    Decrypted out;
    for (std::size_t at = 0; at < data.size(); at += piece) {
        if (!decryptor.update(data.substr(at, piece), out.bytes)) return out;
    }
    out.ok = decryptor.finish(out.bytes);
    return out;
}

std::string plain_text(std::size_t size) {
    std::string plain;
    // k * 7 alone repeats every 256 bytes, which is 16 AES blocks; k / 251 shifts the pattern, so
    // that blocks swapped over that distance show. At k = 251 the sum is 1758, giving 222 instead
    // of 221.
    for (std::size_t k = 0; k < size; ++k) plain += static_cast<char>((k * 7 + k / 251) & 0xFF);
    return plain;
}

TEST(StreamDecryptorTest, PiecesGiveWhatDecryptGivesWhole) {
    // 1 and 7 split blocks, 16 keeps to their bounds, and 4099 is 256 blocks and 3 bytes, so that
    // a large piece too ends inside a block.
    const std::size_t pieces[] = {1, 7, 16, 4099};
    const CryptMethod methods[] = {CryptMethod::identity, CryptMethod::rc4, CryptMethod::aes_128,
                                   CryptMethod::aes_256};
    // Sizes on both sides of a block, and one that spans many pieces.
    const std::size_t sizes[] = {0, 1, 15, 16, 17, 10000};
    for (const CryptMethod method : methods) {
        const FileKey key = file_key(method);
        const std::string object = object_key(key, method, 12, 3);
        for (const std::size_t size : sizes) {
            const std::string plain = plain_text(size);
            const std::string data = nelvo::testing::encrypt(method, object, plain);
            const std::optional<std::string> whole = decrypt(method, object, data);
            ASSERT_TRUE(whole.has_value());
            // With decrypt() shown to return `plain`, comparing the pieces with `plain` below also
            // compares them with decrypt().
            ASSERT_EQ(*whole, plain);
            for (const std::size_t piece : pieces) {
                SCOPED_TRACE(::testing::Message() << "method " << static_cast<int>(method)
                                                  << ", size " << size << ", pieces of " << piece);
                const Decrypted got = decrypt_in_pieces(key, data, piece);
                EXPECT_TRUE(got.ok);
                EXPECT_EQ(got.bytes, plain);
            }
        }
    }
}

TEST(StreamDecryptorTest, AesFailsOnBadPaddingOrMissingIv) {
    // 100 bytes fill six AES blocks and 4 bytes of a seventh, leaving 12 for padding.
    const std::string plain = plain_text(100);
    for (const CryptMethod method : {CryptMethod::aes_128, CryptMethod::aes_256}) {
        const FileKey key = file_key(method);
        const std::string data =
            nelvo::testing::encrypt(method, object_key(key, method, 12, 3), plain);
        std::string last_block_flipped = data;
        last_block_flipped[data.size() - 1] ^= 0x01;
        // The data now end with plain bytes 80 to 95. The last is 95 * 7 & 0xFF = 153, more than a
        // block's 16 and so no padding length; another size or pattern could end in a valid one.
        std::string block_dropped = data.substr(0, data.size() - 16);
        // A line end taken along behind the data is no cipher text.
        std::string line_end_behind = data + "\r\n";
        const struct {
            const char* what;
            std::string data;
            bool ok;
        } cases[] = {
            {"the last block altered", last_block_flipped, false},
            {"the padding's block cut off", block_dropped, false},
            {"an IV and no block", data.substr(0, 16), false},
            {"part of an IV", data.substr(0, 9), false},
            {"a line end behind", line_end_behind, true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            for (const std::size_t piece : {1, 16, 4099}) {
                // Only the verdict is compared, not the bytes put out before a failure.
                EXPECT_EQ(decrypt_in_pieces(key, c.data, static_cast<std::size_t>(piece)).ok, c.ok);
            }
        }
    }
}

}  // namespace
}  // namespace nelvo::detail
