#include "file_layer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <exception>
#include <memory>
#include <random>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "file_error.h"
#include "file_layer_windows.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#else
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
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

const char* const NOT_REGULAR_REASON =
    "it is not a regular file (a device, a pipe or a socket), so it is not read";
const char* const FOLDER_REASON = "it is a folder, not a file";

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// Most bytes handed to one read or write of the system. Windows' C runtime
// moves at most INT_MAX bytes a call: a larger read fails, and a larger
// write never ends; Linux moves at most about 2 GiB.
constexpr std::size_t MAX_IO_CHUNK = std::size_t{1} << 30;
std::atomic<std::size_t> io_chunk{MAX_IO_CHUNK};
// Test seam: a call made once an input's bytes are mapped to be seen in place.
std::atomic<void (*)()> in_place_hook{nullptr};

}  // namespace

std::string path_text(const fs::path& path) {
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    // The name's own bytes: a conversion would throw on a name that is not
    // valid UTF-8, as names from other systems often are.
    return path.native();
#endif
}

// ---------------------------------------------------------------------------
// Reading.

namespace {

[[noreturn]] void fail_to_read(const fs::path& path, const std::string& reason) {
    fail("Cannot read", path, reason);
}

#ifndef _WIN32
FileState state_of(const struct stat& info) {
    return FileState{
        FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                     static_cast<std::uint64_t>(info.st_ino)},
        static_cast<std::uint64_t>(info.st_size),
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

void check_kind(const fs::path& path, const struct stat& info) {
    if (S_ISDIR(info.st_mode)) fail_to_read(path, FOLDER_REASON);
    if (!S_ISREG(info.st_mode)) fail_to_read(path, NOT_REGULAR_REASON);
}
#endif

}  // namespace

#ifdef _WIN32
struct InputFile::Open {
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~Open() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

InputFile::InputFile(const fs::path& path) : path_(path), open_(std::make_unique<Open>()) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec) fail_to_read(path, ec.message());
    if (fs::is_directory(status)) fail_to_read(path, FOLDER_REASON);
    if (!fs::is_regular_file(status)) fail_to_read(path, NOT_REGULAR_REASON);
    permissions_ = status.permissions();
    // Every sharing allowed: another program may still write, rename or
    // delete the file meanwhile, which unchanged() then tells.
    open_->handle = CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (open_->handle == INVALID_HANDLE_VALUE) {
        fail_to_read(path, windows::failure_reason(GetLastError(), path));
    }
    // In case the path changed between the look and the open.
    if (GetFileType(open_->handle) != FILE_TYPE_DISK) fail_to_read(path, NOT_REGULAR_REASON);
    const auto state = windows::open_file_state(open_->handle);
    if (!state) fail_to_read(path, windows::failure_reason(GetLastError(), path));
    opened_ = *state;
}

void InputFile::read(std::uint64_t offset, std::span<char> out) const {
    while (!out.empty()) {
        const auto ask = static_cast<DWORD>(std::min(out.size(), io_chunk.load()));
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        if (!ReadFile(open_->handle, out.data(), ask, &got, &at)) {
            const DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF) throw InputChanged{};
            fail_to_read(path_, windows::failure_reason(error, path_));
        }
        if (got == 0) throw InputChanged{};
        out = out.subspan(got);
        offset += got;
    }
}

bool InputFile::unchanged() const {
    return windows::open_file_state(open_->handle) == opened_ &&
           windows::file_state(path_) == opened_;
}
#else
struct InputFile::Open {
    int fd = -1;
    ~Open() {
        if (fd >= 0) ::close(fd);
    }
};

// A FIFO would block the open until a writer came, a device may act on being
// opened (a tape rewinds) or never end (/dev/zero): the kind is checked
// before the open and, on the open descriptor, once more, in case the path
// changed between.
InputFile::InputFile(const fs::path& path) : path_(path), open_(std::make_unique<Open>()) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) fail_to_read(path, errno_reason(errno, ""));
    check_kind(path, info);
    // O_NONBLOCK: should a FIFO take the file's place after the check, the
    // open still returns at once, and the second check refuses it.
    open_->fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (open_->fd < 0) fail_to_read(path, errno_reason(errno, "the file could not be opened"));
    if (::fstat(open_->fd, &info) != 0)
        fail_to_read(path, errno_reason(errno, "its size is unknown"));
    check_kind(path, info);
    opened_ = state_of(info);
    permissions_ = static_cast<fs::perms>(info.st_mode & 0777);
}

void InputFile::read(std::uint64_t offset, std::span<char> out) const {
    while (!out.empty()) {
        const std::size_t ask = std::min(out.size(), io_chunk.load());
        const ssize_t got = ::pread(open_->fd, out.data(), ask, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail_to_read(path_, errno_reason(errno, "the file could not be read"));
        if (got == 0) throw InputChanged{};
        out = out.subspan(static_cast<std::size_t>(got));
        offset += static_cast<std::uint64_t>(got);
    }
}

bool InputFile::unchanged() const {
    struct stat info {};
    if (::fstat(open_->fd, &info) != 0 || state_of(info) != opened_) return false;
    return ::stat(path_.c_str(), &info) == 0 && state_of(info) == opened_;
}

namespace {

// Bytes seen through a mapping of a file that another program shortens
// meanwhile are gone: touching them raises SIGBUS. While a thread looks at
// mapped bytes, this is where such a signal takes it back to; elsewhere the
// signal does what it always does.
thread_local sigjmp_buf* bus_error_return = nullptr;
// What handled the signal before, which handles every other one.
struct sigaction previous_bus_action {};

extern "C" void on_bus_error(int signal_number) {
    if (bus_error_return != nullptr) siglongjmp(*bus_error_return, 1);
    // Not ours: the handler from before takes the fault when it comes again.
    ::sigaction(signal_number, &previous_bus_action, nullptr);
}

bool install_bus_error_handler() {
    struct sigaction action {};
    action.sa_handler = on_bus_error;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, &previous_bus_action) == 0;
}

// Where the system can, the mapping is filled at once: one call instead of a
// fault for every few pages.
#ifdef MAP_POPULATE
constexpr int MAP_TO_READ = MAP_POPULATE;
#else
constexpr int MAP_TO_READ = 0;
#endif

// Maps [offset, offset + length) of `fd` and lets `visit` see it. Nothing
// between the jump's start and its return holds an object that needs
// destroying: `visit` looks at the bytes and keeps what it finds elsewhere.
bool visit_mapped(int fd, std::uint64_t offset, std::size_t length,
                  const std::function<void(std::string_view)>& visit) {
    static const bool handled = install_bus_error_handler();
    if (!handled || length == 0) return false;
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t start = offset - offset % page;
    const std::size_t mapped = length + static_cast<std::size_t>(offset - start);
    void* const base =
        ::mmap(nullptr, mapped, PROT_READ, MAP_SHARED | MAP_TO_READ, fd, static_cast<off_t>(start));
    if (base == MAP_FAILED) return false;
    ::madvise(base, mapped, MADV_SEQUENTIAL);
    const std::string_view bytes(static_cast<const char*>(base) + (offset - start), length);
    sigjmp_buf back;
    if (sigsetjmp(back, 1) != 0) {
        bus_error_return = nullptr;
        ::munmap(base, mapped);
        throw InputChanged{};
    }
    bus_error_return = &back;
    try {
        if (const auto hook = in_place_hook.load()) hook();
        visit(bytes);
    } catch (...) {
        bus_error_return = nullptr;
        ::munmap(base, mapped);
        throw;
    }
    bus_error_return = nullptr;
    ::munmap(base, mapped);
    return true;
}

}  // namespace

bool InputFile::visit_in_place(std::uint64_t offset, std::size_t length,
                               const std::function<void(std::string_view)>& visit) const {
    if (offset + length > opened_.size) throw InputChanged{};
    return visit_mapped(open_->fd, offset, length, visit);
}
#endif

InputFile::~InputFile() = default;

#ifdef _WIN32
bool InputFile::visit_in_place(std::uint64_t, std::size_t,
                               const std::function<void(std::string_view)>&) const {
    return false;
}
#endif

ByteSource byte_source(const InputFile& input) {
    ByteSource source;
    source.size = input.size();
    source.read = [&input](std::uint64_t offset, std::span<char> out) { input.read(offset, out); };
    source.in_place = [&input](std::uint64_t offset, std::size_t length,
                               const std::function<void(std::string_view)>& visit) {
        return input.visit_in_place(offset, length, visit);
    };
    return source;
}

// ---------------------------------------------------------------------------
// Which file a path names.

std::optional<FileIdentity> file_identity(const fs::path& path) {
#ifdef _WIN32
    return windows::file_identity(path);
#else
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
#endif
}

bool names_same_file(const fs::path& a, const fs::path& b) {
    const auto first = file_identity(a);
    return first && first == file_identity(b);
}

EntryKind entry_kind(const fs::path& path) {
    std::error_code ec;
    // A link is not followed: renaming a copy onto it would replace the link
    // itself, which is no file of the user's to replace.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (status.type() == fs::file_type::not_found) return EntryKind::none;
    if (ec) return EntryKind::other;
    if (status.type() != fs::file_type::regular) return EntryKind::other;
    // Without its owner's write permission (on Windows: the read-only
    // attribute) a file says that it is not to be changed.
    return (status.permissions() & fs::perms::owner_write) == fs::perms::none
               ? EntryKind::read_only_file
               : EntryKind::regular_file;
}

// ---------------------------------------------------------------------------
// Temporary files.

namespace {

// A temporary file's name says what it is and which process writes it, so
// that a later run can tell one left by a killed run from one still being
// written: ".nelvo-unfinished-copy-{pid}-{tag}.tmp". Short, so that a long
// file name cannot push it past the file system's limit on name length.
constexpr std::string_view TEMPORARY_PREFIX = ".nelvo-unfinished-copy-";
constexpr std::string_view TEMPORARY_SUFFIX = ".tmp";

unsigned long long process_id() {
#ifdef _WIN32
    return static_cast<unsigned long long>(GetCurrentProcessId());
#else
    return static_cast<unsigned long long>(::getpid());
#endif
}

fs::path temporary_path_for(const fs::path& path) {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    const unsigned long long tag =
        (static_cast<unsigned long long>(random()) << 20) ^ counter.fetch_add(1);
    return path.parent_path() / (std::string(TEMPORARY_PREFIX) + std::to_string(process_id()) +
                                 "-" + std::to_string(tag) + std::string(TEMPORARY_SUFFIX));
}

// The process id in a temporary file's name; none for any other name.
std::optional<unsigned long long> writer_of(const std::string& name) {
    if (!name.starts_with(TEMPORARY_PREFIX) || !name.ends_with(TEMPORARY_SUFFIX)) return {};
    const char* first = name.data() + TEMPORARY_PREFIX.size();
    const char* last = name.data() + name.size();
    unsigned long long pid = 0;
    const auto [end, error] = std::from_chars(first, last, pid);
    if (error != std::errc() || end == first || *end != '-') return {};
    return pid;
}

// True only when no process with this id exists (a process of another user
// counts as existing).
bool process_gone(unsigned long long pid) {
#ifdef _WIN32
    if (pid > 0xFFFFFFFFull) return true;
    const HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return !running;
#else
    if (pid == 0 || pid > static_cast<unsigned long long>(INT32_MAX)) return true;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
#endif
}

// The temporary file being written now, for a signal handler that ends the
// process at once. The handler may run on any thread at any moment, also
// while a writer creates a file and before its path is published; removing
// the published path then would find nothing, and the file created a moment
// later would outlive the process. So creating and removing are ordered:
// a writer says that it creates (`creating`) and then looks whether the
// process ends (`ending`); the handler says that the process ends and then
// waits until no file is being created. Whichever comes second sees the
// other: either the writer creates nothing more, or the handler waits for
// the path to be published and removes the file. The flags and the pointer
// are lock-free atomics, as a handler needs; the path's buffer is filled only
// inside the window, so a handler that waited for it reads it whole. The
// program writes one copy at a time.
constexpr std::size_t SLOT_SIZE = 4096;
std::array<fs::path::value_type, SLOT_SIZE> unfinished_slot{};
std::atomic<const fs::path::value_type*> unfinished{nullptr};
std::atomic<bool> creating{false};
std::atomic<bool> ending{false};
static_assert(std::atomic<const fs::path::value_type*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

// While it lives, this thread may create the temporary file and publish its
// path. Once the process ends, it waits here for the end instead.
class CreationWindow {
public:
    CreationWindow() {
#ifndef _WIN32
        // A handler that ran on this thread inside the window would wait for
        // the window to close, forever: here signals wait for it instead.
        // (On Windows a handler runs on a thread of its own.)
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous_mask_);
#endif
        creating.store(true);
        while (ending.load()) {
            creating.store(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            creating.store(true);
        }
    }
    ~CreationWindow() {
        const int saved_errno = errno;
        creating.store(false);
#ifndef _WIN32
        pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
#endif
        errno = saved_errno;
    }
    CreationWindow(const CreationWindow&) = delete;
    CreationWindow& operator=(const CreationWindow&) = delete;

private:
#ifndef _WIN32
    sigset_t previous_mask_{};
#endif
};

// Publishes the temporary file's path, from when the file exists (inside a
// CreationWindow) until this goes.
class UnfinishedCopy {
public:
    UnfinishedCopy() = default;
    ~UnfinishedCopy() { unfinished.store(nullptr); }
    UnfinishedCopy(const UnfinishedCopy&) = delete;
    UnfinishedCopy& operator=(const UnfinishedCopy&) = delete;

    void publish(const fs::path& path) {
        const fs::path::string_type& text = path.native();
        if (text.size() >= SLOT_SIZE) return;  // such a path cannot be removed from a handler
        std::copy(text.begin(), text.end(), unfinished_slot.begin());
        unfinished_slot[text.size()] = 0;
        unfinished.store(unfinished_slot.data());
    }
};

}  // namespace

void remove_unfinished_copy_now() noexcept {
    ending.store(true);
    while (creating.load()) {
        // A writer is creating the file: its path is published in a moment.
    }
    if (const fs::path::value_type* path = unfinished.load()) {
#ifdef _WIN32
        _wunlink(path);
#else
        ::unlink(path);
#endif
    }
}

void remove_abandoned_copies(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    const unsigned long long own = process_id();
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return;
        std::string name;
        try {
            name = it->path().filename().string();
        } catch (const std::exception&) {
            continue;  // a name that cannot be text is none of ours
        }
        const auto pid = writer_of(name);
        if (!pid || *pid == own) continue;
        std::error_code kind_error;
        if (!it->is_regular_file(kind_error) || kind_error) continue;
        if (process_gone(*pid)) remove_quietly(it->path());
    }
}

// ---------------------------------------------------------------------------
// Writing.

namespace {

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
        const CreationWindow window;
#ifdef _WIN32
        (void)mode;
        fd_ = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                     _S_IREAD | _S_IWRITE);
#else
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
#endif
        if (fd_ >= 0) published.publish(path);
    }
    ~PartialCopy() { close(); }
    PartialCopy(const PartialCopy&) = delete;
    PartialCopy& operator=(const PartialCopy&) = delete;

    bool is_open() const { return fd_ >= 0; }

    bool write(std::string_view piece) {
        while (!piece.empty()) {
            const std::size_t ask = std::min(piece.size(), io_chunk.load());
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
                static_cast<std::size_t>(std::min<std::uint64_t>(length, io_chunk.load()));
            auto at = static_cast<off_t>(offset);
            const ssize_t copied = ::copy_file_range(in.open_->fd, &at, fd_, nullptr, ask, 0);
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
    const unsigned long error = windows::move_file(from, to, false);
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
    return {static_cast<int>(windows::move_file(from, to, true)), std::system_category()};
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
    return "the drive " + path_text(folder.root_name()) + " does not exist";
}

}  // namespace

namespace {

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
            fail("Cannot create the folder", folder, missing_drive(folder).value_or(ec.message()));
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
        if (!written)
            fail("Cannot write", path, errno_reason(errno, "the copy could not be written"));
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
    const auto give_up = [&](int error, const char* fallback) {
        fail("Cannot write", path, errno_reason(error, fallback));
    };
    // The temporary file beside `path`, its folder made first, and the
    // pieces known now in it.
    const auto write_known_pieces = [&] {
        folders.make(path.parent_path());
#ifdef _WIN32
        if (const auto reason = windows::reserved_name_reason(path))
            fail("Cannot write", path, *reason);
#endif
        errno = 0;
        out.emplace(temporary.path(), known_permissions ? PRIVATE_MODE : DEFAULT_MODE, published);
        if (!out->is_open()) {
#ifdef _WIN32
            fail("Cannot write", path, windows::creation_failure_reason(errno, temporary.path()));
#else
            give_up(errno, "the file could not be created");
#endif
        }
        temporary.created();
#ifdef _WIN32
        // Windows hides by attribute, not by a leading dot.
        windows::set_hidden(temporary.path(), true);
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
        if (!write_piece(*out, *last)) give_up(errno, "the copy could not be written");
    }
    if (known_permissions && !out->set_permissions(permissions)) {
        give_up(errno, "its permissions could not be set");
    }
    // A rename that replaces a file must not reach the disk before the copy's
    // data does: after a power loss the old file would be gone and the new
    // one empty. A new name risks nothing of the kind, and the flush costs a
    // batch of many small files much of its time (bench/cli_bench.sh
    // measures it).
    if (existing == ExistingFile::replace && entry_kind(path) != EntryKind::none &&
        !out->flush_to_disk()) {
        give_up(errno, "the copy could not be flushed to the disk");
    }
    errno = 0;
    if (!out->close()) give_up(errno, "the copy could not be written");
#ifdef _WIN32
    // The attributes go with the file through the rename; the copy itself is
    // no hidden file.
    windows::set_hidden(temporary.path(), false);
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
    if (error) {
        fail("Cannot write", path,
             error == std::errc::file_exists
                 ? "a file of that name appeared there meanwhile, and it is not replaced"
                 : rename_reason(error, path));
    }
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

void set_piece_writer_for_testing(PieceWriter writer) { piece_writer.store(writer); }

void resume_copies_for_testing() { ending.store(false); }

void set_io_chunk_for_testing(std::size_t bytes) {
    io_chunk.store(bytes == 0 ? MAX_IO_CHUNK : std::min(bytes, MAX_IO_CHUNK));
}

void set_buffered_copy_for_testing(bool buffered) { buffered_copy.store(buffered); }

void set_in_place_hook_for_testing(void (*hook)()) { in_place_hook.store(hook); }

std::uint64_t system_copied_bytes_for_testing() { return system_copied.load(); }

}  // namespace nelvo::detail
