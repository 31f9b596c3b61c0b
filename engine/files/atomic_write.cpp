#include "atomic_write.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "file_failures.h"
#include "files_testing.h"
#include "messages.h"
#include "path_text.h"
#include "unfinished_copies.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#endif

namespace nelvo::detail {

namespace fs = std::filesystem;

namespace {

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

#ifdef _WIN32
// Gives a file the hidden attribute, or takes it away; false on failure.
bool set_hidden(const fs::path& path, bool hidden) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    const DWORD wanted = hidden ? attributes | FILE_ATTRIBUTE_HIDDEN
                                : attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN);
    return wanted == attributes || SetFileAttributesW(path.c_str(), wanted) != 0;
}

// Renames `from` to `to`, replacing a file at `to` when `replace`; 0 on
// success, otherwise the Windows error.
unsigned long move_file(const fs::path& from, const fs::path& to, bool replace) {
    // No MOVEFILE_COPY_ALLOWED: the temporary file lies beside its target,
    // and a copy in place of a rename could leave half a file there.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    return MoveFileExW(from.c_str(), to.c_str(), flags) ? 0 : GetLastError();
}
#endif

// Zero bits, so that a file being written is readable by its owner alone.
constexpr int PRIVATE_MODE = 0600;
// New files get this, less the process's umask, when no mode is handed in.
constexpr int DEFAULT_MODE = 0666;

std::atomic<PieceWriter> piece_writer{nullptr};
std::atomic<bool> buffered_copy{false};
std::atomic<std::uint64_t> system_copied{0};

// The buffer of the copy of an input's range: large enough that the calls
// of the system cost little beside the bytes they move, small enough to be
// nothing beside the memory of any machine that runs this program.
constexpr std::size_t COPY_BUFFER_SIZE = std::size_t{1} << 20;

}  // namespace

// The temporary file, open for writing. Its functions return false with
// errno set on failure.
class PartialCopy {
public:
    // Creates the file and publishes its path for a signal handler.
    PartialCopy(const fs::path& path, int mode, UnfinishedCopy& published) {
        fd_ = published.create(path, [&] {
#ifdef _WIN32
            (void)mode;
            return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
#else
            return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
#endif
        });
    }
    ~PartialCopy() { close(); }
    PartialCopy(const PartialCopy&) = delete;
    PartialCopy& operator=(const PartialCopy&) = delete;

    bool is_open() const { return fd_ >= 0; }

    bool write(std::string_view piece) {
        while (!piece.empty()) {
            const std::size_t ask = std::min(piece.size(), io_chunk());
#ifdef _WIN32
            const int wrote = _write(fd_, piece.data(), static_cast<unsigned>(ask));
#else
            const ssize_t wrote = ::write(fd_, piece.data(), ask);
            if (wrote < 0 && errno == EINTR) continue;
#endif
            if (wrote < 0) return false;
            if (wrote == 0) {
                errno = ENOSPC;
                return false;
            }
            piece.remove_prefix(static_cast<std::size_t>(wrote));
        }
        return true;
    }

    // Has the system copy `length` bytes of `in` from `offset` on to the end
    // of this file, without them passing through this process, as far as it
    // will; moves `offset` and `length` on by what it copied. The rest, when
    // the system refuses (another file system, or one that cannot) or the
    // input ends early, is left for the buffered copy, which then tells why.
    void copy_by_system(const InputFile& in, std::uint64_t& offset, std::uint64_t& length) {
#if defined(__linux__)
        while (length > 0) {
            const std::size_t ask =
                static_cast<std::size_t>(std::min<std::uint64_t>(length, io_chunk()));
            auto at = static_cast<off_t>(offset);
            const ssize_t copied = ::copy_file_range(in.descriptor(), &at, fd_, nullptr, ask, 0);
            if (copied < 0 && errno == EINTR) continue;
            if (copied <= 0) return;
            offset += static_cast<std::uint64_t>(copied);
            length -= static_cast<std::uint64_t>(copied);
            system_copied.fetch_add(static_cast<std::uint64_t>(copied));
        }
#else
        (void)in;
        (void)offset;
        (void)length;
#endif
    }

    // Gives the open file its permission bits. On Windows the read-only
    // attribute is all that is kept of them, set by path once it is closed.
    bool set_permissions(fs::perms permissions) {
#ifdef _WIN32
        (void)permissions;
        return true;
#else
        return ::fchmod(fd_, static_cast<mode_t>(permissions & fs::perms::mask)) == 0;
#endif
    }

    // Asks the system to put the data on the disk, and waits until it has.
    bool flush_to_disk() {
#ifdef _WIN32
        return _commit(fd_) == 0;
#else
        while (::fsync(fd_) != 0) {
            if (errno != EINTR) return false;
        }
        return true;
#endif
    }

    bool close() {
        if (fd_ < 0) return true;
#ifdef _WIN32
        const bool closed = _close(fd_) == 0;
#else
        const bool closed = ::close(fd_) == 0;
#endif
        fd_ = -1;
        return closed;
    }

private:
    int fd_ = -1;
};

bool write_to_copy(PartialCopy& out, std::string_view piece) { return out.write(piece); }

namespace {

bool write_piece(PartialCopy& out, std::string_view piece) {
    if (const PieceWriter writer = piece_writer.load()) return writer(out, piece);
    return out.write(piece);
}

// Copies an input's range to the end of `out`: through the system where it
// can, the rest through `buffer` (allocated on first use, and reused). False
// when a write failed, with errno saying why; a read that fails throws.
bool copy_range(PartialCopy& out, const InputRange& range, std::unique_ptr<char[]>& buffer) {
    std::uint64_t offset = range.offset;
    std::uint64_t length = range.length;
    // A test's writer sees every byte, so the system copies none then.
    if (piece_writer.load() == nullptr && !buffered_copy.load()) {
        out.copy_by_system(*range.file, offset, length);
    }
    if (length > 0 && !buffer) buffer = std::make_unique<char[]>(COPY_BUFFER_SIZE);
    while (length > 0) {
        const std::span<char> block(buffer.get(), static_cast<std::size_t>(std::min<std::uint64_t>(
                                                      length, COPY_BUFFER_SIZE)));
        range.file->read(offset, block);
        if (!write_piece(out, {block.data(), block.size()})) return false;
        offset += block.size();
        length -= block.size();
    }
    return true;
}

// Removes the temporary file when the copy does not reach its name, also
// when an exception leaves the write. Declared before the open file, so that
// it is closed first (Windows removes no open file).
class TemporaryFile {
public:
    explicit TemporaryFile(fs::path path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (created_ && !kept_) remove_quietly(path_);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const fs::path& path() const { return path_; }
    // Only a file this writer created is ever removed.
    void created() { created_ = true; }
    // Removes it now (it is closed).
    void remove_now() {
        if (created_ && !kept_) remove_quietly(path_);
        created_ = false;
    }
    void kept() { kept_ = true; }

private:
    fs::path path_;
    bool created_ = false;
    bool kept_ = false;
};

// Renames `from` to `to`, failing with EEXIST when something stands at `to`.
std::error_code rename_without_replacing(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
    const unsigned long error = move_file(from, to, false);
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        return std::make_error_code(std::errc::file_exists);
    }
    return {static_cast<int>(error), std::system_category()};
#else
    const auto failure = [] { return std::error_code(errno, std::generic_category()); };
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return failure();
#endif
    // A second name for the file, which the system refuses where one
    // exists; then the temporary name goes.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return {};
    }
    if (errno == EEXIST) return failure();
    // A file system without hard links: look, then rename.
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) return std::make_error_code(std::errc::file_exists);
    return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : failure();
#endif
}

std::error_code rename_replacing(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
    return {static_cast<int>(move_file(from, to, true)), std::system_category()};
#else
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
#endif
}

// Why a rename onto `target` failed, in words.
std::string rename_reason(const std::error_code& error, const fs::path& target) {
#ifdef _WIN32
    // The C runtime says "Input/output error" for nearly every failure.
    if (error.category() == std::system_category()) {
        return windows::failure_reason(static_cast<unsigned long>(error.value()), target);
    }
#else
    (void)target;
#endif
    return error.message();
}

// A folder on a drive that is not there: create_directories climbs past the
// missing root and then reports something unrelated ("File name too long").
std::optional<std::string> missing_drive(const fs::path& folder) {
    if (!folder.has_root_name() || !folder.has_root_directory()) return std::nullopt;
    std::error_code ec;
    if (fs::exists(folder.root_path(), ec)) return std::nullopt;
    return messages::missing_drive_reason(path_text(folder.root_name()));
}

// The folders that the copy's folder part lacks, made for it; a copy that is
// not made after all takes them away again, deepest first, as far as they
// are still empty.
class MadeFolders {
public:
    void make(const fs::path& folder) {
        if (folder.empty()) return;
        std::error_code ec;
        // Only what is known to be missing: a folder that cannot be looked
        // at may well be there.
        for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
            if (fs::exists(at, ec) || ec) break;
            missing_.push_back(at);
            if (at == at.parent_path()) break;
        }
        ec.clear();
        fs::create_directories(folder, ec);
        if (ec) {
            missing_.clear();
            fail(messages::cannot_create_folder, folder,
                 missing_drive(folder).value_or(ec.message()));
        }
    }
    void remove() noexcept {
        for (const fs::path& folder : missing_) {
            std::error_code ignored;
            fs::remove(folder, ignored);  // only an empty folder goes
        }
        missing_.clear();
    }

private:
    std::vector<fs::path> missing_;
};

// Writes `pieces` to `out`; throws FileError naming `path` when one fails.
// Stops at the first piece that fails: after a full disk, the rest of a
// large copy would only fail again. A piece of an input stops early, between
// two of its blocks, when `stop` is set.
void write_pieces(PartialCopy& out, const fs::path& path, std::initializer_list<CopyPiece> pieces) {
    std::unique_ptr<char[]> buffer;
    for (const CopyPiece& piece : pieces) {
        errno = 0;
        const bool written = std::holds_alternative<std::string_view>(piece)
                                 ? write_piece(out, std::get<std::string_view>(piece))
                                 : copy_range(out, std::get<InputRange>(piece), buffer);
        if (!written) fail_to_write(path, errno_reason(errno, messages::not_written_reason));
    }
}

// The copy of `pieces` (and of the last piece, when there is one) to
// `path`; false when `last_piece` says that no copy is to be made.
bool write_copy(const fs::path& path, std::initializer_list<CopyPiece> pieces,
                const LastPiece* last_piece, ExistingFile existing, fs::perms permissions) {
    MadeFolders folders;
    UnfinishedCopy published;
    TemporaryFile temporary(temporary_path_for(path));
    // After the temporary file's guard, so that it is closed first (Windows
    // removes no open file).
    std::optional<PartialCopy> out;
    const bool known_permissions = permissions != fs::perms::unknown;
    const auto give_up = [&](int error, std::string_view fallback) {
        fail_to_write(path, errno_reason(error, fallback));
    };
    // The temporary file beside `path`, its folder made first, and the
    // pieces known now in it.
    const auto write_known_pieces = [&] {
        folders.make(path.parent_path());
#ifdef _WIN32
        if (const auto reason = windows::reserved_name_reason(path)) fail_to_write(path, *reason);
#endif
        errno = 0;
        out.emplace(temporary.path(), known_permissions ? PRIVATE_MODE : DEFAULT_MODE, published);
        if (!out->is_open()) {
#ifdef _WIN32
            fail_to_write(path, windows::creation_failure_reason(errno, temporary.path()));
#else
            give_up(errno, messages::not_created_reason);
#endif
        }
        temporary.created();
#ifdef _WIN32
        // Windows hides by attribute, not by a leading dot.
        set_hidden(temporary.path(), true);
#endif
        write_pieces(*out, path, pieces);
    };
    // No copy after all: nothing of it stays, not even its folder.
    const auto abandon = [&] {
        if (out) out->close();
        temporary.remove_now();
        folders.remove();
    };
    if (last_piece == nullptr) {
        write_known_pieces();
    } else {
        // The known pieces are written on a thread of their own while the
        // last one is worked out here. A failure of that writing counts only
        // once there is a copy to make: a file that gets none never fails
        // for want of room or rights.
        std::exception_ptr write_failure;
        std::thread writer([&] {
            try {
                write_known_pieces();
            } catch (...) {
                write_failure = std::current_exception();
            }
        });
        std::optional<std::string_view> last;
        try {
            last = (*last_piece)();
        } catch (...) {
            writer.join();
            abandon();
            throw;
        }
        writer.join();
        if (!last) {
            abandon();
            return false;
        }
        if (write_failure) std::rethrow_exception(write_failure);
        errno = 0;
        if (!write_piece(*out, *last)) give_up(errno, messages::not_written_reason);
    }
    if (known_permissions && !out->set_permissions(permissions)) {
        give_up(errno, messages::permissions_not_set_reason);
    }
    // A rename that replaces a file must not reach the disk before the copy's
    // data does: after a power loss the old file would be gone and the new
    // one empty. A new name risks nothing of the kind, and the flush costs a
    // batch of many small files much of its time (bench/cli_bench.sh
    // measures it).
    if (existing == ExistingFile::replace && entry_kind(path) != EntryKind::none &&
        !out->flush_to_disk()) {
        give_up(errno, messages::not_flushed_reason);
    }
    errno = 0;
    if (!out->close()) give_up(errno, messages::not_written_reason);
#ifdef _WIN32
    // The attributes go with the file through the rename; the copy itself is
    // no hidden file.
    set_hidden(temporary.path(), false);
    if (known_permissions) {
        std::error_code ignored;
        fs::permissions(temporary.path(), permissions, ignored);
    }
#endif
    // As late as can be: a copy of an input that another program wrote to,
    // shortened or replaced meanwhile could hold a mixture of two files.
    for (const CopyPiece& piece : pieces) {
        const auto* range = std::get_if<InputRange>(&piece);
        if (range != nullptr && !range->file->unchanged()) throw InputChanged{};
    }
    const std::error_code error = existing == ExistingFile::keep
                                      ? rename_without_replacing(temporary.path(), path)
                                      : rename_replacing(temporary.path(), path);
    if (error == std::errc::file_exists) fail_to_write(path, messages::appeared_meanwhile_reason);
    if (error) fail_to_write(path, rename_reason(error, path));
    temporary.kept();
    return true;
}

}  // namespace

void write_file_atomically(const fs::path& path, std::initializer_list<CopyPiece> pieces,
                           ExistingFile existing, fs::perms permissions) {
    write_copy(path, pieces, nullptr, existing, permissions);
}

bool write_file_while(const fs::path& path, std::initializer_list<CopyPiece> pieces,
                      const LastPiece& last_piece, ExistingFile existing, fs::perms permissions) {
    return write_copy(path, pieces, &last_piece, existing, permissions);
}

void check_folder_writable(const fs::path& folder) {
    MadeFolders folders;
    folders.make(folder);
    const fs::path probe_for = folder / "check.pdf";
    {
        UnfinishedCopy published;
        TemporaryFile temporary(temporary_path_for(probe_for));
        errno = 0;
        PartialCopy probe(temporary.path(), PRIVATE_MODE, published);
        if (!probe.is_open()) {
            const int error = errno;
            folders.remove();
#ifdef _WIN32
            fail_to_write(folder, windows::creation_failure_reason(error, temporary.path()));
#else
            fail_to_write(folder, errno_reason(error, messages::not_created_reason));
#endif
        }
        temporary.created();
        probe.close();
        temporary.remove_now();
    }
    folders.remove();
}

void set_piece_writer_for_testing(PieceWriter writer) { piece_writer.store(writer); }

void set_buffered_copy_for_testing(bool buffered) { buffered_copy.store(buffered); }

std::uint64_t system_copied_bytes_for_testing() { return system_copied.load(); }

}  // namespace nelvo::detail
