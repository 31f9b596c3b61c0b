#include "input_file.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

#include "file_failures.h"
#include "files_testing.h"
#include "messages.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#ifdef __linux__
#include <sched.h>
#endif
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace nelvo::detail {

namespace fs = std::filesystem;

namespace {

// Most bytes handed to one read or write of the system. Windows' C runtime
// moves at most INT_MAX bytes a call: a larger read fails, and a larger
// write never ends; Linux moves at most about 2 GiB.
constexpr std::size_t MAX_IO_CHUNK = std::size_t{1} << 30;
std::atomic<std::size_t> io_chunk_bytes{MAX_IO_CHUNK};
// Test seam: a call made once an input's bytes are mapped to be seen in place.
std::atomic<void (*)()> in_place_hook{nullptr};

#ifndef _WIN32
FileState state_of(const struct stat& info) {
    return FileState{
        FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                     static_cast<std::uint64_t>(info.st_ino)},
        static_cast<std::uint64_t>(info.st_size),
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

void check_kind(const fs::path& path, const struct stat& info) {
    if (S_ISDIR(info.st_mode)) fail_to_read(path, messages::folder_reason);
    if (!S_ISREG(info.st_mode)) fail_to_read(path, messages::not_regular_file_reason);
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
    if (fs::is_directory(status)) fail_to_read(path, messages::folder_reason);
    if (!fs::is_regular_file(status)) fail_to_read(path, messages::not_regular_file_reason);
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
    if (GetFileType(open_->handle) != FILE_TYPE_DISK)
        fail_to_read(path, messages::not_regular_file_reason);
    const auto state = windows::open_file_state(open_->handle);
    if (!state) fail_to_read(path, windows::failure_reason(GetLastError(), path));
    opened_ = *state;
}

void InputFile::read(std::uint64_t offset, std::span<char> out) const {
    while (!out.empty()) {
        const auto ask = static_cast<DWORD>(std::min(out.size(), io_chunk()));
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

int InputFile::descriptor() const { return open_->fd; }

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
    if (open_->fd < 0) fail_to_read(path, errno_reason(errno, messages::not_opened_reason));
    if (::fstat(open_->fd, &info) != 0)
        fail_to_read(path, errno_reason(errno, messages::size_unknown_reason));
    check_kind(path, info);
    opened_ = state_of(info);
    permissions_ = static_cast<fs::perms>(info.st_mode & 0777);
}

void InputFile::read(std::uint64_t offset, std::span<char> out) const {
    while (!out.empty()) {
        const std::size_t ask = std::min(out.size(), io_chunk());
        const ssize_t got = ::pread(open_->fd, out.data(), ask, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail_to_read(path_, errno_reason(errno, messages::not_read_reason));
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

namespace {

// The processors the system lets this process run on: a process bound to
// some of them (by taskset, a container, a job object) that started a thread
// for each of the machine's would have them wait for one another.
unsigned usable_processors() {
#ifdef _WIN32
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 0;
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
#elif defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) != 0) return 0;
    return static_cast<unsigned>(CPU_COUNT(&set));
#else
    return 0;
#endif
}

}  // namespace

ByteSource byte_source(const InputFile& input) {
    ByteSource source;
    source.size = input.size();
    source.processors = usable_processors();
    source.read = [&input](std::uint64_t offset, std::span<char> out) { input.read(offset, out); };
    source.in_place = [&input](std::uint64_t offset, std::size_t length,
                               const std::function<void(std::string_view)>& visit) {
        return input.visit_in_place(offset, length, visit);
    };
    return source;
}

std::size_t io_chunk() { return io_chunk_bytes.load(); }

void set_io_chunk_for_testing(std::size_t bytes) {
    io_chunk_bytes.store(bytes == 0 ? MAX_IO_CHUNK : std::min(bytes, MAX_IO_CHUNK));
}

void set_in_place_hook_for_testing(void (*hook)()) { in_place_hook.store(hook); }

}  // namespace nelvo::detail
