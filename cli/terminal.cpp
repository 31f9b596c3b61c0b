#include "terminal.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace nelvo::cli {

namespace {

// How often a wait for the password looks for a stop signal: at once to a
// person.
constexpr int GIVE_UP_POLL_MS = 50;

// A line longer than this is no password anyone types; the rest is dropped
// so that a stuck key cannot grow the line without end.
constexpr std::size_t MAX_LINE = 4096;

#ifdef _WIN32
void wipe_wide(std::wstring& secret) noexcept {
    volatile wchar_t* p = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
    secret.clear();
}

// The console's mode before echo went off, for the signal handler, which
// Windows runs on a thread of its own.
std::atomic<HANDLE> echo_off_console{nullptr};
DWORD saved_console_mode = 0;
#else
// The terminal whose echo is off, and its mode before; the mode is written
// before the descriptor is published, so the handler reads a whole one.
std::atomic<int> echo_off_fd{-1};
termios saved_mode{};
#endif

}  // namespace

void wipe_secret(std::string& secret) noexcept {
    volatile char* p = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
    secret.clear();
}

#ifdef _WIN32

std::unique_ptr<Terminal> Terminal::open() {
    HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE out =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) {
        if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
        if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
        return nullptr;
    }
    std::unique_ptr<Terminal> terminal(new Terminal);
    terminal->in_ = in;
    terminal->out_ = out;
    return terminal;
}

Terminal::~Terminal() {
    CloseHandle(static_cast<HANDLE>(in_));
    CloseHandle(static_cast<HANDLE>(out_));
}

void Terminal::write(const std::string& text) {
    if (text.empty()) return;
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    DWORD written = 0;
    WriteConsoleW(static_cast<HANDLE>(out_), wide.data(), static_cast<DWORD>(wide.size()), &written,
                  nullptr);
}

std::optional<std::string> Terminal::read_secret_line(const std::string& prompt,
                                                      const std::function<bool()>& give_up) {
    const HANDLE in = static_cast<HANDLE>(in_);
    // Echo goes off before the prompt shows: what is typed once it shows
    // must not appear.
    DWORD mode = 0;
    GetConsoleMode(in, &mode);
    saved_console_mode = mode;
    echo_off_console.store(in);
    SetConsoleMode(in, (mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~ENABLE_ECHO_INPUT);
    write(prompt);

    // Room for all of it at once: a growing string would leave copies of
    // the start behind in memory it gave back.
    std::wstring line;
    line.reserve(MAX_LINE);
    bool complete = false;
    while (!complete) {
        if (give_up()) break;
        // Ctrl-C ends a pending ReadConsoleW; the wait lets a stop signal
        // be seen before the first key too.
        if (WaitForSingleObject(in, GIVE_UP_POLL_MS) != WAIT_OBJECT_0) continue;
        wchar_t buffer[256];
        DWORD got = 0;
        if (!ReadConsoleW(in, buffer, 256, &got, nullptr) || got == 0) break;
        for (DWORD i = 0; i < got && !complete; ++i) {
            if (buffer[i] == L'\n') {
                complete = true;
            } else if (line.size() < MAX_LINE) {
                line += buffer[i];
            }
        }
        SecureZeroMemory(buffer, sizeof buffer);
    }
    restore_terminal_echo_now();
    write("\n");
    if (!line.empty() && line.back() == L'\r') {
        line.back() = 0;
        line.pop_back();
    }
    // Ctrl-Z then Enter: the end of input.
    if (!complete || line == L"\x1a") {
        wipe_wide(line);
        return std::nullopt;
    }
    std::string text;
    text.reserve(MAX_LINE * 3);
    if (!line.empty()) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()),
                                             nullptr, 0, nullptr, nullptr);
        text.assign(static_cast<std::size_t>(size), '\0');
        WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), text.data(),
                            size, nullptr, nullptr);
    }
    wipe_wide(line);
    return text;
}

void restore_terminal_echo_now() noexcept {
    const HANDLE console = echo_off_console.exchange(nullptr);
    if (console != nullptr) SetConsoleMode(console, saved_console_mode);
}

#else

std::unique_ptr<Terminal> Terminal::open() {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::unique_ptr<Terminal> terminal(new Terminal);
    terminal->fd_ = fd;
    return terminal;
}

Terminal::~Terminal() { close(fd_); }

void Terminal::write(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd_, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        done += static_cast<std::size_t>(wrote);
    }
}

std::optional<std::string> Terminal::read_secret_line(const std::string& prompt,
                                                      const std::function<bool()>& give_up) {
    // Echo goes off before the prompt shows: what is typed once it shows
    // must not appear.
    termios mode{};
    if (tcgetattr(fd_, &mode) == 0 && (mode.c_lflag & ECHO) != 0) {
        saved_mode = mode;
        echo_off_fd.store(fd_);
        termios quiet = mode;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(fd_, TCSANOW, &quiet);
    }
    write(prompt);

    // Room for all of it at once: a growing string would leave copies of
    // the start behind in memory it gave back.
    std::string line;
    line.reserve(MAX_LINE);
    bool complete = false;
    bool ended = false;
    while (!complete && !ended) {
        if (give_up()) break;
        pollfd waiting{fd_, POLLIN, 0};
        const int ready = poll(&waiting, 1, GIVE_UP_POLL_MS);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        if (ready == 0) continue;
        char buffer[256];
        const ssize_t got = read(fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // Ctrl-D at the start of a line, a closed terminal, or an error.
        ended = got <= 0;
        for (ssize_t i = 0; i < got && !complete; ++i) {
            if (buffer[i] == '\n') {
                complete = true;
            } else if (line.size() < MAX_LINE) {
                line += buffer[i];
            }
        }
        volatile char* p = buffer;
        for (std::size_t i = 0; i < sizeof buffer; ++i) p[i] = 0;
    }
    restore_terminal_echo_now();
    // The Enter that echo did not show.
    write("\n");
    if (!complete) {
        wipe_secret(line);
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') {
        line.back() = 0;
        line.pop_back();
    }
    return line;
}

void restore_terminal_echo_now() noexcept {
    const int fd = echo_off_fd.exchange(-1);
    if (fd >= 0) tcsetattr(fd, TCSANOW, &saved_mode);
}

#endif

}  // namespace nelvo::cli
