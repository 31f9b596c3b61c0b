// An input, read in pieces where the repair needs them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "byte_source.h"
#include "file_identity.h"

namespace nelvo::detail {

// An input, opened once and read in pieces where the repair needs them. Only
// a regular file is opened: a folder, a device, a pipe or a socket is refused
// before anything could block on it. What the file is at the open (its
// identity, size and modification time) is kept, so that a change made to it
// during the repair can be seen.
class InputFile {
public:
    // Throws FileError naming the path and the reason.
    explicit InputFile(const std::filesystem::path& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The size at the open.
    std::uint64_t size() const { return opened_.size; }
    // The file's permission bits, which its copy takes over.
    std::filesystem::perms permissions() const { return permissions_; }

    // Fills `out` with the bytes from `offset` on (offset + out.size() at
    // most size()). Throws FileError when the file cannot be read, and
    // InputChanged when it ends sooner than it did at the open. Safe to call
    // from several threads at once.
    void read(std::uint64_t offset, std::span<char> out) const;

    // True while the path still names the file opened, and both the open file
    // and the file at the path have the size and modification time that it
    // had at the open.
    bool unchanged() const;

    // Lets `visit` see the bytes [offset, offset + length) where they lie in
    // the file, mapped rather than copied; false when the system cannot map
    // them (then read() serves). A file shortened meanwhile throws
    // InputChanged instead of ending the process. Not on Windows, where a
    // mapped file on a network drive fails in ways no program can catch as
    // simply: there it always returns false.
    bool visit_in_place(std::uint64_t offset, std::size_t length,
                        const std::function<void(std::string_view)>& visit) const;

private:
    // A copy has the system copy the file's bytes from its descriptor.
    friend class PartialCopy;
    struct Open;  // the platform's handle
#ifndef _WIN32
    int descriptor() const;
#endif
    std::filesystem::path path_;
    std::unique_ptr<Open> open_;
    FileState opened_;
    std::filesystem::perms permissions_ = std::filesystem::perms::unknown;
};

// The input as the plan reads it: its size at the open, and its bytes read
// from the file. `input` must outlive the source.
ByteSource byte_source(const InputFile& input);

// The most bytes handed to one read, write or copy of the system, for the
// input's reads and the copy's writes alike.
std::size_t io_chunk();

}  // namespace nelvo::detail
