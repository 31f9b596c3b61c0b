#include "byte_window.h"

#include <algorithm>
#include <atomic>
#include <span>

#include "syntax_testing.h"

namespace nelvo::detail {

namespace {

// What one read of a file brings in at least: the steps read mostly forward,
// in small pieces (an object's value, the bytes around a stream's end), and
// a read of the system for each of them would cost more than the reading.
constexpr std::size_t READ_AHEAD = 16 * 1024;
// The piece a search reads at a time.
constexpr std::size_t SEARCH_PIECE = 1024 * 1024;

std::atomic<std::size_t> testing_piece{0};

}  // namespace

std::size_t piece_size(std::size_t normal) {
    const std::size_t set = testing_piece.load(std::memory_order_relaxed);
    return set != 0 ? set : normal;
}

void set_piece_size_for_testing(std::size_t bytes) {
    testing_piece.store(bytes, std::memory_order_relaxed);
}

ByteWindow::ByteWindow(const ByteSource& source, std::size_t capacity)
    : source_(&source), capacity_(std::max<std::size_t>(capacity, 1)) {}

std::string_view ByteWindow::view(std::uint64_t begin, std::uint64_t end) {
    const std::uint64_t size = source_->size;
    begin = std::min(begin, size);
    end = std::max(begin, std::min({end, size, begin + capacity_}));
    const auto length = static_cast<std::size_t>(end - begin);
    if (source_->memory) return source_->memory->substr(static_cast<std::size_t>(begin), length);
    if (begin >= buffer_begin_ && end <= buffer_begin_ + buffer_size_) {
        return {buffer_.get() + (begin - buffer_begin_), length};
    }
    const auto fill = static_cast<std::size_t>(std::min<std::uint64_t>(
        std::max({length, std::min(piece_size(READ_AHEAD), capacity_)}), size - begin));
    if (fill > allocated_) {
        // Left uninitialised: the read fills what is used.
        buffer_.reset(new char[fill]);
        allocated_ = fill;
    }
    buffer_size_ = 0;
    source_->read(begin, std::span<char>(buffer_.get(), fill));
    buffer_begin_ = begin;
    buffer_size_ = fill;
    return {buffer_.get(), length};
}

std::uint64_t find_bytes(ByteWindow& window, std::string_view pattern, std::uint64_t from,
                         std::uint64_t to) {
    to = std::min(to, window.size());
    if (pattern.empty() || from >= to) return std::min(from, to);
    // Pieces overlap by the pattern's length less one, so that a match across
    // two pieces is found in the second.
    if (window.capacity() < 2 * pattern.size()) return to;
    const std::size_t piece =
        std::min(piece_size(SEARCH_PIECE), window.capacity() - pattern.size() + 1);
    for (std::uint64_t pos = from; pos < to; pos += piece) {
        if (to - pos < pattern.size()) break;
        const std::string_view bytes =
            window.view(pos, std::min(to, pos + piece + pattern.size() - 1));
        const std::size_t at = bytes.find(pattern);
        if (at != std::string_view::npos) return pos + at;
    }
    return to;
}

std::string read_bytes(const ByteSource& source, std::uint64_t begin, std::uint64_t end) {
    begin = std::min(begin, source.size);
    end = std::clamp(end, begin, source.size);
    if (source.memory) {
        return std::string(source.memory->substr(static_cast<std::size_t>(begin),
                                                 static_cast<std::size_t>(end - begin)));
    }
    std::string bytes(static_cast<std::size_t>(end - begin), '\0');
    source.read(begin, bytes);
    return bytes;
}

}  // namespace nelvo::detail
