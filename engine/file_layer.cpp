#include "file_layer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <optional>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

#include "file_error.h"
#include "file_layer_windows.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace nelvo::detail {

namespace fs = std::filesystem;

namespace {

std::string errno_reason(int error, const char* fallback) {
    return error != 0 ? std::generic_category().message(error) : std::string(fallback);
}

[[noreturn]] void fail(const std::string& action, const fs::path& path, const std::string& reason) {
    throw FileError(action + " \"" + path_text(path) + "\": " + reason, path);
}

// A name beside the copy that no other writer uses: hidden, unique per
// process and call, and short, so that a long file name cannot push it past
// the file system's limit on name length.
fs::path temporary_path_for(const fs::path& path) {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    const unsigned long long tag =
        (static_cast<unsigned long long>(random()) << 20) ^ counter.fetch_add(1);
    return path.parent_path() / (".nelvo-repair-" + std::to_string(tag) + ".tmp");
}

std::atomic<PieceWriter> piece_writer{nullptr};

// Most bytes handed to one read or write of the system. Windows' C runtime
// moves at most INT_MAX bytes a call: a larger read fails, and a larger
// write never ends.
constexpr std::size_t MAX_IO_CHUNK = std::size_t{1} << 30;
std::atomic<std::size_t> io_chunk{MAX_IO_CHUNK};

bool write_piece(std::ostream& out, std::string_view piece) {
    if (const PieceWriter writer = piece_writer.load()) return writer(out, piece);
    const std::size_t chunk = io_chunk.load();
    for (std::size_t done = 0; done < piece.size() && out; done += chunk) {
        const std::size_t length = std::min(chunk, piece.size() - done);
        out.write(piece.data() + done, static_cast<std::streamsize>(length));
    }
    return static_cast<bool>(out);
}

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

}  // namespace

std::string path_text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

namespace {

// Past this size a buffer is aligned to a huge page, so that the kernel can
// back it with 2 MiB pages where it offers them.
constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

std::size_t alignment_for(std::size_t size) {
    return size >= 4 * HUGE_PAGE ? HUGE_PAGE : alignof(std::max_align_t);
}

}  // namespace

FileBytes::FileBytes(std::size_t size)
    : size_(size),
      bytes_(static_cast<char*>(::operator new(size == 0 ? 1 : size,
                                               std::align_val_t{alignment_for(size)})),
             Release{alignment_for(size)}) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (alignment_for(size) == HUGE_PAGE) madvise(bytes_.get(), size, MADV_HUGEPAGE);
#endif
}

void FileBytes::Release::operator()(char* bytes) const {
    ::operator delete(bytes, std::align_val_t{alignment});
}

namespace {

// Large inputs are read in slices side by side: one thread's copy out of the
// file cache moves far less than the memory can.
constexpr std::size_t PARALLEL_READ_SIZE = std::size_t{64} << 20;
constexpr unsigned MAX_READERS = 4;

// Reads `length` bytes from `offset` of an open stream into `out`; on a
// short read, returns the reason (errno, or 0 when the file simply ended).
std::optional<int> read_slice(std::ifstream& in, char* out, std::size_t offset,
                              std::size_t length) {
    errno = 0;
    in.seekg(static_cast<std::streamoff>(offset));
    const std::size_t chunk = io_chunk.load();
    for (std::size_t done = 0; done < length; done += chunk) {
        const std::size_t ask = std::min(chunk, length - done);
        in.read(out + done, static_cast<std::streamsize>(ask));
        if (!in || static_cast<std::size_t>(in.gcount()) != ask) return errno;
    }
    return std::nullopt;
}

std::optional<int> read_slice(const fs::path& path, char* out, std::size_t offset,
                              std::size_t length) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return errno;
    return read_slice(in, out, offset, length);
}

// Fills `data` from `in` (open on `path`), in slices on several threads when
// the file is large; returns the reason of the first short read.
std::optional<int> read_all(const fs::path& path, std::ifstream& in, FileBytes& data) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned readers =
        data.size() < PARALLEL_READ_SIZE ? 1 : std::min(MAX_READERS, cores);
    const std::size_t slice = (data.size() + readers - 1) / readers;
    std::vector<std::optional<int>> failures(readers);
    std::vector<std::thread> threads;
    for (unsigned k = 1; k < readers; ++k) {
        const std::size_t offset = k * slice;
        const std::size_t length = std::min(slice, data.size() - offset);
        try {
            threads.emplace_back([&, k, offset, length] {
                failures[k] = read_slice(path, data.data() + offset, offset, length);
            });
        } catch (const std::system_error&) {
            // No thread to be had: this slice is read here instead.
            failures[k] = read_slice(in, data.data() + offset, offset, length);
        }
    }
    failures[0] = read_slice(in, data.data(), 0, std::min(slice, data.size()));
    for (std::thread& thread : threads) thread.join();
    for (const auto& failure : failures) {
        if (failure) return failure;
    }
    return std::nullopt;
}

}  // namespace

FileBytes read_whole_file(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec) fail("Cannot read", path, ec.message());
    if (fs::is_directory(status)) fail("Cannot read", path, "it is a folder, not a file");

    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("Cannot read", path, errno_reason(errno, "the file could not be opened"));
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0 || !in) fail("Cannot read", path, errno_reason(errno, "its size is unknown"));

    FileBytes data(static_cast<std::size_t>(size));
    if (const auto failure = read_all(path, in, data)) {
        fail("Cannot read", path, errno_reason(*failure, "the file ended before its stated size"));
    }
    return data;
}

bool names_same_file(const fs::path& a, const fs::path& b) {
#ifdef _WIN32
    return windows::same_file(a, b);
#else
    std::error_code ec;
    return fs::exists(b, ec) && fs::equivalent(a, b, ec) && !ec;
#endif
}

namespace {

// A folder on a drive that is not there: create_directories climbs past the
// missing root and then reports something unrelated ("File name too long").
std::optional<std::string> missing_drive(const fs::path& folder) {
    if (!folder.has_root_name() || !folder.has_root_directory()) return std::nullopt;
    std::error_code ec;
    if (fs::exists(folder.root_path(), ec)) return std::nullopt;
    return "the drive " + path_text(folder.root_name()) + " does not exist";
}

}  // namespace

void write_file_atomically(const fs::path& path, std::initializer_list<std::string_view> pieces) {
    const fs::path folder = path.parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) fail("Cannot create the folder", folder, missing_drive(folder).value_or(ec.message()));
    }
#ifdef _WIN32
    if (const auto reason = windows::reserved_name_reason(path)) fail("Cannot write", path, *reason);
#endif

    const fs::path temporary = temporary_path_for(path);
    {
        errno = 0;
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
#ifndef _WIN32
        if (!out) fail("Cannot write", path, errno_reason(errno, "the file could not be created"));
#else
        if (!out) fail("Cannot write", path, windows::creation_failure_reason(errno, temporary));
        // Windows hides by attribute, not by a leading dot.
        windows::set_hidden(temporary, true);
#endif
        // Stop at the first piece that fails: after a full disk, the rest of
        // a large copy would only fail again.
        bool complete = true;
        for (const std::string_view piece : pieces) {
            if (!write_piece(out, piece)) {
                complete = false;
                break;
            }
        }
        int error = errno;
        out.close();
        if (complete && !out) error = errno;
        if (!complete || !out) {
            remove_quietly(temporary);
            fail("Cannot write", path, errno_reason(error, "the copy could not be written"));
        }
    }
#ifdef _WIN32
    // The attributes go with the file through the rename; the copy itself
    // is no hidden file. The C runtime's rename says "Input/output error" for
    // every failure but one, so the Windows error is read here.
    windows::set_hidden(temporary, false);
    if (const unsigned long error = windows::move_file(temporary, path, true)) {
        remove_quietly(temporary);
        fail("Cannot write", path, windows::failure_reason(error, path));
    }
#else
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (ec) {
        remove_quietly(temporary);
        fail("Cannot write", path, ec.message());
    }
#endif
}

void set_piece_writer_for_testing(PieceWriter writer) { piece_writer.store(writer); }

void set_io_chunk_for_testing(std::size_t bytes) {
    io_chunk.store(bytes == 0 ? MAX_IO_CHUNK : std::min(bytes, MAX_IO_CHUNK));
}

}  // namespace nelvo::detail
