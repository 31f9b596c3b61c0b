// The engine's only contact with the file system: read an input whole, and
// write a copy so that no half-written file is ever left at its path.
#pragma once

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace nelvo::detail {

// Text of a path for messages (UTF-8).
std::string path_text(const std::filesystem::path& path);

// The bytes of a whole file. The buffer is left uninitialised before the
// read fills it, and large ones are aligned for huge pages: zeroing and
// faulting in hundreds of megabytes page by page costs more than the scan.
class FileBytes {
public:
    explicit FileBytes(std::size_t size);

    char* data() { return bytes_.get(); }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {bytes_.get(), size_}; }

private:
    struct Release {
        std::size_t alignment;
        void operator()(char* bytes) const;
    };
    std::size_t size_;
    std::unique_ptr<char, Release> bytes_;
};

// Reads the whole file. Throws FileError naming the path and the reason.
FileBytes read_whole_file(const std::filesystem::path& path);

// True when both paths name one existing file (through any spelling or link).
bool names_same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// Creates the folder part of `path` with its missing parents, writes the
// pieces one after another to a temporary file beside `path` and renames it
// over `path` once complete. On any failure the temporary file is removed,
// an existing file at `path` stays as it was, and FileError is thrown.
void write_file_atomically(const std::filesystem::path& path,
                           std::initializer_list<std::string_view> pieces);

// Writes one piece of a copy into the open temporary file; false when it was
// not written whole, with errno saying why.
using PieceWriter = bool (*)(std::ostream& out, std::string_view piece);

// Test seam: write_file_atomically writes every piece through `writer`
// (nullptr, the default, restores the stream's own write). The fault tests
// make a write fail part way with it; the program never sets it.
void set_piece_writer_for_testing(PieceWriter writer);

// Test seam: the most bytes one read or write of the system moves (0, the
// default, restores 1 GiB), so that a test sees large files handled in
// pieces without writing gigabytes.
void set_io_chunk_for_testing(std::size_t bytes);

}  // namespace nelvo::detail
