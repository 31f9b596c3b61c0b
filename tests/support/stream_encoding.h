// Stream data as producers write them, for the tests of what reads them:
// encrypted with libgcrypt's own ciphers, and encoded with each filter the
// engine checks (zlib's deflate, and the simple filters written out here),
// so that what the engine decodes never meets data of its own making.
#pragma once

#include <gcrypt.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "security_handler.h"

namespace nelvo::testing {

// What libgcrypt returns when all went well.
inline constexpr gcry_error_t CIPHER_OK = 0;

// RC4, or AES-CBC with `iv` in front and PKCS#5 padding behind; identity
// leaves the data as they are.
inline std::string encrypt(detail::CryptMethod method, std::string_view object_key,
                           std::string_view plain, std::string_view iv = "0123456789abcdef") {
    using detail::CryptMethod;
    if (method == CryptMethod::identity) return std::string(plain);
    std::string data(plain);
    int algorithm = GCRY_CIPHER_ARCFOUR;
    int mode = GCRY_CIPHER_MODE_STREAM;
    const bool aes = method == CryptMethod::aes_128 || method == CryptMethod::aes_256;
    if (aes) {
        algorithm = method == CryptMethod::aes_256 ? GCRY_CIPHER_AES256 : GCRY_CIPHER_AES128;
        mode = GCRY_CIPHER_MODE_CBC;
        const std::size_t pad = 16 - data.size() % 16;
        data.append(pad, static_cast<char>(pad));
    }
    gcry_cipher_hd_t cipher = nullptr;
    EXPECT_EQ(gcry_cipher_open(&cipher, algorithm, mode, 0), CIPHER_OK);
    EXPECT_EQ(gcry_cipher_setkey(cipher, object_key.data(), object_key.size()), CIPHER_OK);
    if (aes) {
        EXPECT_EQ(gcry_cipher_setiv(cipher, iv.data(), 16), CIPHER_OK);
    }
    EXPECT_EQ(gcry_cipher_encrypt(cipher, data.data(), data.size(), nullptr, 0), CIPHER_OK);
    gcry_cipher_close(cipher);
    return aes ? std::string(iv) + data : data;
}

// zlib data: a header, deflate data and the Adler-32 of what they hold.
inline std::string zlib_compress(std::string_view plain) {
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                        reinterpret_cast<const Bytef*>(plain.data()),
                        static_cast<uLong>(plain.size()), Z_BEST_COMPRESSION),
              Z_OK);
    out.resize(size);
    return out;
}

// Deflate data without zlib's header and checksum.
inline std::string raw_deflate(std::string_view plain) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, static_cast<uLong>(plain.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// LZW as PDF writers encode it: codes of 9 to 12 bits, first bit highest,
// widened one code sooner with /EarlyChange 1, a clear code at the start and
// whenever the table fills, and the end-of-data code unless `end_code` is
// false. qpdf reads what this writes, for either /EarlyChange.
inline std::string lzw_encode(std::string_view plain, bool early_change, bool end_code = true) {
    std::string out;
    std::uint32_t bits = 0;
    unsigned held = 0;
    const auto put = [&](unsigned code, unsigned width) {
        bits = (bits << width) | code;
        held += width;
        while (held >= 8) {
            held -= 8;
            out += static_cast<char>((bits >> held) & 0xFF);
        }
        bits &= (1u << held) - 1;
    };
    const unsigned early = early_change ? 1 : 0;
    std::map<std::string, unsigned> table;
    unsigned next = 258;
    unsigned width = 9;
    const auto reset = [&] {
        table.clear();
        for (unsigned c = 0; c < 256; ++c) table[std::string(1, static_cast<char>(c))] = c;
        next = 258;
        width = 9;
    };
    const auto added = [&] {
        ++next;
        while (width < 12 && next + early > (1u << width)) ++width;
    };
    reset();
    put(256, width);
    std::string current;
    for (const char c : plain) {
        if (table.count(current + c) != 0) {
            current += c;
            continue;
        }
        put(table[current], width);
        table[current + c] = next;
        added();
        if (next + early >= 4096) {
            put(256, width);
            reset();
        }
        current = std::string(1, c);
    }
    if (!current.empty()) {
        put(table[current], width);
        added();  // the table the reader holds is one string ahead
    }
    if (end_code) put(257, width);
    if (held > 0) put(0, 8 - held);
    return out;
}

// ASCII85 in lines of 75 digits, 'z' for four zero bytes, "~>" at the end
// unless `end_marker` is false.
inline std::string ascii85_encode(std::string_view plain, bool end_marker = true) {
    std::string out;
    for (std::size_t at = 0; at < plain.size(); at += 4) {
        const std::size_t n = std::min<std::size_t>(4, plain.size() - at);
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const auto byte = k < n ? static_cast<unsigned char>(plain[at + k]) : 0u;
            value = value << 8 | byte;
        }
        if (n == 4 && value == 0) {
            out += 'z';
            continue;
        }
        char digits[5];
        for (int k = 4; k >= 0; --k) {
            digits[k] = static_cast<char>('!' + value % 85);
            value /= 85;
        }
        out.append(digits, n + 1);
        if (at % 300 == 296) out += '\n';
    }
    if (end_marker) out += "~>";
    return out;
}

inline std::string ascii_hex_encode(std::string_view plain, bool end_marker = true) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t k = 0; k < plain.size(); ++k) {
        const auto c = static_cast<unsigned char>(plain[k]);
        out += DIGITS[c >> 4];
        out += DIGITS[c & 0x0F];
        if (k % 32 == 31) out += "\r\n";
    }
    if (end_marker) out += '>';
    return out;
}

// Runs of equal bytes as repeats, the rest as literal runs of up to 128.
inline std::string run_length_encode(std::string_view plain, bool end_marker = true) {
    std::string out;
    std::size_t at = 0;
    while (at < plain.size()) {
        std::size_t run = 1;
        while (at + run < plain.size() && run < 128 && plain[at + run] == plain[at]) ++run;
        if (run >= 2) {
            out += static_cast<char>(257 - run);
            out += plain[at];
            at += run;
            continue;
        }
        std::size_t literal = 1;
        while (
            at + literal < plain.size() && literal < 128 &&
            (at + literal + 1 >= plain.size() || plain[at + literal] != plain[at + literal + 1])) {
            ++literal;
        }
        out += static_cast<char>(literal - 1);
        out.append(plain.substr(at, literal));
        at += literal;
    }
    if (end_marker) out += '\x80';
    return out;
}

}  // namespace nelvo::testing
