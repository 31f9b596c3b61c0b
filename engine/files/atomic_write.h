// The copy's file: written so that no half-written file is ever left at its
// path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <variant>

#include "input_file.h"

namespace nelvo::detail {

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

// Creates `folder` with its missing parents, and a file in it, then removes
// that file and the folders made. Throws FileError naming the folder when
// either cannot be created.
void check_folder_writable(const std::filesystem::path& folder);

}  // namespace nelvo::detail
