#include "unfinished_copies.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "files_testing.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace nelvo::detail {

namespace fs = std::filesystem;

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

}  // namespace

fs::path temporary_path_for(const fs::path& path) {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    const unsigned long long tag =
        (static_cast<unsigned long long>(random()) << 20) ^ counter.fetch_add(1);
    return path.parent_path() / (std::string(TEMPORARY_PREFIX) + std::to_string(process_id()) +
                                 "-" + std::to_string(tag) + std::string(TEMPORARY_SUFFIX));
}

namespace {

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

// Publishes the temporary file's path for a signal handler: from when the
// file exists (inside a CreationWindow) until the UnfinishedCopy goes.
void publish(const fs::path& path) {
    const fs::path::string_type& text = path.native();
    if (text.size() >= SLOT_SIZE) return;  // such a path cannot be removed from a handler
    std::copy(text.begin(), text.end(), unfinished_slot.begin());
    unfinished_slot[text.size()] = 0;
    unfinished.store(unfinished_slot.data());
}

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
        if (process_gone(*pid)) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

UnfinishedCopy::~UnfinishedCopy() { unfinished.store(nullptr); }

int UnfinishedCopy::create(const fs::path& path, const std::function<int()>& open_file) {
    const CreationWindow window;
    const int descriptor = open_file();
    if (descriptor >= 0) publish(path);
    return descriptor;
}

void resume_copies_for_testing() { ending.store(false); }

}  // namespace nelvo::detail
