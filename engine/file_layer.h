// The engine's only contact with the file system: read an input whole, and
// write a copy so that no half-written file is ever left at its path. Every
// call of the platform (POSIX or Win32) lives in file_layer.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nelvo::detail {

// Text of a path for messages (UTF-8 where the name is; a name in another
// encoding keeps its bytes).
std::string path_text(const std::filesystem::path& path);

// The bytes of a whole file. The buffer is left uninitialised before the
// read fills it, and large ones are aligned for huge pages: zeroing and
// faulting in hundreds of megabytes page by page costs more than the scan.
class FileBytes {
public:
    // Throws std::bad_alloc when the memory cannot be had.
    explicit FileBytes(std::size_t size);

    char* data() { return bytes_.get(); }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {bytes_.get(), size_}; }

    // The file's permission bits, which its copy takes over.
    std::filesystem::perms permissions = std::filesystem::perms::unknown;

private:
    struct Release {
        std::size_t alignment;
        void operator()(char* bytes) const;
    };
    std::size_t size_;
    std::unique_ptr<char, Release> bytes_;
};

// Thrown by read_whole_file when the memory for the file's bytes cannot be
// had: the caller reports that file and goes on with the next.
struct InputTooLarge {
    std::uint64_t size = 0;
};

// Reads the whole file. Only a regular file is read: a folder, a device, a
// pipe or a socket is refused before anything could block on it. Throws
// FileError naming the path and the reason, or InputTooLarge.
FileBytes read_whole_file(const std::filesystem::path& path);

// Which file a path names, through any spelling or link: two paths name one
// file when their identities are equal.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file at `path`; none when nothing can be found there.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// True when both paths name one existing file (through any spelling or link).
bool names_same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// What stands at a path where a copy is to go.
enum class EntryKind { none, regular_file, read_only_file, other };
EntryKind entry_kind(const std::filesystem::path& path);

// How write_file_atomically treats a file already at the path.
enum class ExistingFile {
    replace,  // replaced; the copy's data reaches the disk before the rename
    keep,     // never replaced: the write fails when a file stands there
};

// Creates the folder part of `path` with its missing parents, writes the
// pieces one after another to a temporary file beside `path`, gives it
// `permissions` (none known: the platform's default for new files) and
// renames it to `path` once complete. On any failure the temporary file is
// removed, an existing file at `path` stays as it was, and FileError is
// thrown.
void write_file_atomically(const std::filesystem::path& path,
                           std::initializer_list<std::string_view> pieces,
                           ExistingFile existing = ExistingFile::replace,
                           std::filesystem::perms permissions = std::filesystem::perms::unknown);

// Removes the temporary files that runs of this program left in `folder`
// when they were killed while writing a copy: those whose process has gone.
// Files of running processes, and everything else, stay. Never fails.
void remove_abandoned_copies(const std::filesystem::path& folder);

// Async-signal-safe: removes the temporary file of the copy being written
// now, if there is one, and lets no further one be created: a writer about
// to create one waits for the process to end instead. For a signal handler
// that ends the process at once, on whichever thread it runs; a copy being
// created meanwhile is waited for (a moment) and removed too.
void remove_unfinished_copy_now() noexcept;

// The open temporary file that a copy is written into.
class PartialCopy;

// Writes one piece of a copy; false when it was not written whole, with
// errno saying why.
using PieceWriter = bool (*)(PartialCopy& out, std::string_view piece);
// The file's own write, which a PieceWriter may call for part of a piece.
bool write_to_copy(PartialCopy& out, std::string_view piece);

// Test seams, which the program never sets. write_file_atomically writes
// every piece through `writer` (nullptr, the default, restores the plain
// write): the fault tests make a write fail part way with it. And
// read_whole_file acts as if memory ran out for files larger than `bytes`
// (none, the default: no such limit).
void set_piece_writer_for_testing(PieceWriter writer);
// Test seam: lets copies be created again after remove_unfinished_copy_now,
// for a test that calls it without ending its process.
void resume_copies_for_testing();
void set_memory_limit_for_testing(std::optional<std::size_t> bytes);

// Test seam: the most bytes one read or write of the system moves (0, the
// default, restores 1 GiB), so that a test sees large files handled in
// pieces without writing gigabytes.
void set_io_chunk_for_testing(std::size_t bytes);

}  // namespace nelvo::detail
