// A large PDF for the benchmarks, made mostly of binary stream data (like
// the compressed images and fonts that fill real files), with its trailer
// cut off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace nelvo::bench {

// No byte of the generated file has this value, so that a memchr for it
// reads the whole buffer.
inline constexpr unsigned char ABSENT_BYTE = 0xFF;

// Objects of 64 KiB random-like stream data after a catalog and a page tree
// of one page,
// until `size` bytes are reached; no cross-reference table, no trailer. The
// scanner's pattern bytes ('o', 'b', 'j', digits, blanks) occur in the data
// as often as in compressed data.
inline std::string make_binary_pdf(std::size_t size) {
    constexpr std::size_t STREAM_SIZE = 64 * 1024;
    std::string pdf =
        "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>\nendobj\n";
    pdf.reserve(size + STREAM_SIZE + 100);
    std::uint64_t state = 0x9E3779B97F4A7C15u;  // xorshift64
    for (std::uint64_t number = 4; pdf.size() < size; ++number) {
        pdf += std::to_string(number) + " 0 obj\n<< /Length " + std::to_string(STREAM_SIZE) +
               " /Filter /FlateDecode >>\nstream\n";
        for (std::size_t i = 0; i < STREAM_SIZE; i += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            for (int byte = 0; byte < 8; ++byte) {
                const auto c = static_cast<unsigned char>(state >> (8 * byte));
                pdf += static_cast<char>(c == ABSENT_BYTE ? 0 : c);
            }
        }
        pdf += "\nendstream\nendobj\n";
    }
    return pdf;
}

}  // namespace nelvo::bench
