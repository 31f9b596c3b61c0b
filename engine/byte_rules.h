// The byte classes the scanner works with. Every test is on a single byte,
// ASCII only and case-sensitive; nothing is ever decoded as text.
#pragma once

#include <cstddef>
#include <string_view>

namespace nelvo::detail {

constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Blanks are the only separators allowed inside an object header.
constexpr bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }

// PDF white space, except NUL: a NUL inside a marker is far more often
// binary noise than a real separator.
constexpr bool is_whitespace(unsigned char c) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

constexpr bool is_hex_digit(unsigned char c) {
    return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

constexpr bool is_word_byte(unsigned char c) {
    return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// The word boundary after a pattern that ends just before `pos`: the next
// byte is no word byte, or there is none in `data`.
inline bool boundary_at(std::string_view data, std::size_t pos) {
    return pos >= data.size() || !is_word_byte(static_cast<unsigned char>(data[pos]));
}

// Skips bytes of one class forward from `pos`; returns the first position
// whose byte is not of the class (or data.size()).
template <typename Class>
std::size_t skip_forward(std::string_view data, std::size_t pos, Class in_class) {
    while (pos < data.size() && in_class(static_cast<unsigned char>(data[pos]))) ++pos;
    return pos;
}

// Skips bytes of one class backward from just before `end`; returns the
// position of the first byte of the run (equal to `end` when the run is empty).
template <typename Class>
std::size_t skip_backward(std::string_view data, std::size_t end, Class in_class) {
    while (end > 0 && in_class(static_cast<unsigned char>(data[end - 1]))) --end;
    return end;
}

inline bool starts_with_at(std::string_view data, std::size_t pos, std::string_view word) {
    return pos <= data.size() && data.substr(pos).starts_with(word);
}

}  // namespace nelvo::detail
