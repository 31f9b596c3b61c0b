// A reused buffer through which the steps read an input's bytes: each view
// covers a range of the input, and the next view may reuse the buffer. Over
// bytes in memory a view is the memory itself and nothing is copied; the
// rule that clips a view is the same either way, so a file and its bytes in
// memory are read alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "byte_source.h"

namespace nelvo::detail {

// The most bytes one view holds, and so the longest value of one object
// (its stream data aside) that reads whole: real values stay far below it
// (the longest are inline strings of a few MiB), and a hostile file cannot
// make a window take more. A window's buffer grows only to the largest view
// asked of it, so an ordinary file takes a few dozen KiB a window.
inline constexpr std::size_t MAX_VIEW_BYTES = 64 * 1024 * 1024;

class ByteWindow {
public:
    explicit ByteWindow(const ByteSource& source, std::size_t capacity = MAX_VIEW_BYTES);

    std::uint64_t size() const { return source_->size; }
    std::size_t capacity() const { return capacity_; }
    bool in_memory() const { return source_->memory.has_value(); }

    // The bytes from `begin` to `end`, clipped to the end of the input and to
    // `capacity` bytes; valid until the next call.
    std::string_view view(std::uint64_t begin, std::uint64_t end);
    // The byte at `pos`, which lies before the end. Read byte by byte by
    // several steps: one that the buffer holds is taken without a call.
    unsigned char at(std::uint64_t pos) {
        if (pos >= buffer_begin_ && pos - buffer_begin_ < buffer_size_) {
            return static_cast<unsigned char>(buffer_[pos - buffer_begin_]);
        }
        return static_cast<unsigned char>(view(pos, pos + 1)[0]);
    }

private:
    const ByteSource* source_;
    std::size_t capacity_;
    std::unique_ptr<char[]> buffer_;
    std::size_t allocated_ = 0;
    std::uint64_t buffer_begin_ = 0;
    std::size_t buffer_size_ = 0;
};

// The first position of `pattern` in [from, to), or `to` when there is none.
// Reads the range once, in pieces.
std::uint64_t find_bytes(ByteWindow& window, std::string_view pattern, std::uint64_t from,
                         std::uint64_t to);

// The size of the pieces in which the steps read and search: `normal`,
// unless a test has set another (syntax_testing.h).
std::size_t piece_size(std::size_t normal);

// The bytes [begin, end) of the source, copied.
std::string read_bytes(const ByteSource& source, std::uint64_t begin, std::uint64_t end);

}  // namespace nelvo::detail
