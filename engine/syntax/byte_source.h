// Where the repair reads an input's bytes from: the file itself, read in
// pieces as the steps need them, or memory (the tests and the fuzz target).
// The steps never hold the whole input: they read it through a ByteWindow.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace nelvo::detail {

struct ByteSource {
    std::uint64_t size = 0;
    // Fills `out` with the bytes from `offset` on; offset + out.size() never
    // exceeds `size`. Throws FileError when the file cannot be read, and
    // InputChanged when it ends before `size`.
    std::function<void(std::uint64_t offset, std::span<char> out)> read;
    // Set when the bytes are in memory: they are then read in place.
    std::optional<std::string_view> memory;
    // Set where a file's bytes can be seen where they lie (mapped, not
    // copied): calls `visit` once with the bytes [offset, offset + length)
    // and returns true, or returns false at once when they cannot be seen so
    // (then `read` serves). Throws InputChanged when the file turns out to
    // end sooner while they are seen. For a single pass over much of a file,
    // where copying each byte would cost more than looking at it.
    std::function<bool(std::uint64_t offset, std::size_t length,
                       const std::function<void(std::string_view)>& visit)>
        in_place;
    // Told, on the thread that reads the input from its start, that every
    // byte before `end` has been read, by threads of that reading whose own
    // reads do not tell: how far the reading of a large input has come.
    std::function<void(std::uint64_t end)> read_through;
    // The processors this process may run on, where the file layer can tell
    // (fewer than the machine has when it is bound to some of them); 0 when
    // not known, and then the machine's count serves.
    unsigned processors = 0;
};

// Thrown by a file's ByteSource when its file no longer holds the bytes it
// held when the repair began (it became shorter while being read).
struct InputChanged {};

inline ByteSource memory_source(std::string_view bytes) {
    ByteSource source;
    source.size = bytes.size();
    source.memory = bytes;
    source.read = [bytes](std::uint64_t offset, std::span<char> out) {
        bytes.copy(out.data(), out.size(), static_cast<std::size_t>(offset));
    };
    return source;
}

}  // namespace nelvo::detail
