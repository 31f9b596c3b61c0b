// The engine's only contact with the file system: read an input in pieces,
// and write a copy so that no half-written file is ever left at its path.
// Every call of the platform (POSIX or Win32) lives in file_layer.cpp and
// file_layer_windows.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "byte_source.h"

namespace nelvo::detail {

// Text of a path for messages (UTF-8 where the name is; a name in another
// encoding keeps its bytes).
std::string path_text(const std::filesystem::path& path);

// Which file a path names, through any spelling or link: two paths name one
// file when their identities are equal.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// What tells that a file is still the one read before: which file it is,
// its size, and when it was last written (in the system's own units).
struct FileState {
    FileIdentity identity;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    friend bool operator==(const FileState&, const FileState&) = default;
};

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
    friend class PartialCopy;
    struct Open;  // the platform's handle
    std::filesystem::path path_;
    std::unique_ptr<Open> open_;
    FileState opened_;
    std::filesystem::perms permissions_ = std::filesystem::perms::unknown;
};

// The input as the plan reads it: its size at the open, and its bytes read
// from the file. `input` must outlive the source.
ByteSource byte_source(const InputFile& input);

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

// Bytes of an input that go into a copy as they stand in the file, read from
// it while the copy is written. `file` must outlive the write.
struct InputRange {
    const InputFile* file = nullptr;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// One piece of a copy: bytes in memory, or bytes of an input file.
using CopyPiece = std::variant<std::string_view, InputRange>;

// Creates the folder part of `path` with its missing parents, writes the
// pieces one after another to a temporary file beside `path`, gives it
// `permissions` (none known: the platform's default for new files) and
// renames it to `path` once complete. A range of an input goes from file to
// file: on Linux through copy_file_range, which lets the file system clone
// or copy it without it passing through this process; elsewhere, or where
// the system refuses that, through a small buffer. Just before the rename,
// every input that a range comes from must still be as it was at its open.
//
// On any failure the temporary file is removed, an existing file at `path`
// stays as it was, and FileError is thrown (reading an input: naming the
// input). An input that changed throws InputChanged instead, in the same
// way: no copy is left.
void write_file_atomically(const std::filesystem::path& path,
                           std::initializer_list<CopyPiece> pieces,
                           ExistingFile existing = ExistingFile::replace,
                           std::filesystem::perms permissions = std::filesystem::perms::unknown);

// The last piece of a copy, worked out while the pieces before it are
// written: nothing when no copy is to be made after all. The view must stay
// valid until the copy is written.
using LastPiece = std::function<std::optional<std::string_view>()>;

// As write_file_atomically, with one piece more at the end, which
// `last_piece` works out on the calling thread while `pieces` are written on
// another: a large input's bytes are copied while the repair reads them.
// When it returns nothing, or throws, the temporary file and the folders made
// for it are removed again, nothing is left, and a failure of the writing
// counts for nothing: its exception passes, or false is returned. True when
// the copy was made.
bool write_file_while(const std::filesystem::path& path, std::initializer_list<CopyPiece> pieces,
                      const LastPiece& last_piece, ExistingFile existing = ExistingFile::replace,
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

// Test seams, which the program never sets.
//
// write_file_atomically writes every piece through `writer` (nullptr, the
// default, restores the plain write): the fault tests make a write fail part
// way with it. An input's range then reaches the writer in the blocks of the
// buffered copy.
void set_piece_writer_for_testing(PieceWriter writer);
// Lets copies be created again after remove_unfinished_copy_now, for a test
// that calls it without ending its process.
void resume_copies_for_testing();
// The most bytes one read, write or copy of the system moves (0, the default,
// restores 1 GiB), so that a test sees large files handled in pieces without
// writing gigabytes.
void set_io_chunk_for_testing(std::size_t bytes);
// true: an input's ranges are copied through the buffer, as where the system
// refuses to copy between files itself (false, the default: it is asked).
void set_buffered_copy_for_testing(bool buffered);
// Called once an input's bytes are mapped to be seen in place, before they
// are looked at (nullptr, the default: nothing): a test shortens the file
// there.
void set_in_place_hook_for_testing(void (*hook)());
// Bytes of inputs that the system has copied between files itself, in this
// process so far.
std::uint64_t system_copied_bytes_for_testing();

}  // namespace nelvo::detail
