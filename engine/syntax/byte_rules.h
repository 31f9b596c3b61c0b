// Byte classes and runs that the scanner and the object streams' pair
// headers are read with. Every test is on a single byte; nothing is ever
// decoded as text. PDF's own white space and delimiters are in pdf_syntax.h.
#pragma once

#include <cstddef>
#include <string_view>

namespace nelvo::detail {

constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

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
