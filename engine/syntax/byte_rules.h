// Byte classes and runs that the tokens, the scanner and the object
// streams' pair headers are read with, and the value of a run of digits.
// Every test is on a single byte; nothing is ever decoded as text. PDF's own
// white space and delimiters are in pdf_syntax.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace nelvo::detail {

constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The value of a run of digits; a run too long for 64 bits reads as the
// largest value, which lies beyond every bound it is checked against. The
// arithmetic is unsigned, so even a byte that is no digit cannot overflow it.
constexpr std::uint64_t number_value(std::string_view digits) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const char c : digits) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (max - digit) / 10) return max;
        value = value * 10 + digit;
    }
    return value;
}

// Digits that stay below 2^64 whatever they are: a run of at most this many
// needs no check for overflow.
inline constexpr std::size_t SAFE_DIGITS = 19;

// The value of a run of digits, as number_value reads it, with no digit
// checked for overflow where the run is at most SAFE_DIGITS long: the scan
// reads every header's two runs, and an object stream's pairs, this way.
constexpr std::uint64_t run_value(std::string_view digits) {
    if (digits.size() > SAFE_DIGITS) return number_value(digits);
    std::uint64_t value = 0;
    for (const char c : digits) value = value * 10 + static_cast<std::uint64_t>(c - '0');
    return value;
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

}  // namespace nelvo::detail
