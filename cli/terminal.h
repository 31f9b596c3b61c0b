// The user's terminal, apart from standard input and output: the one place a
// password is asked for, and typed without echo.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nelvo::cli {

class Terminal {
public:
    // The controlling terminal (/dev/tty) or the console (CONIN$ and
    // CONOUT$), or null when the program has none, as under cron or a
    // service.
    static std::unique_ptr<Terminal> open();
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Writes UTF-8 text as it is.
    void write(const std::string& text);

    // Writes `prompt`, then reads one line with echo off, and gives it
    // without its line end. None at the end of input, on a read error, or
    // once `give_up` returns true while it waits (a stop signal): echo is
    // back on by then in every case.
    std::optional<std::string> read_secret_line(const std::string& prompt,
                                                const std::function<bool()>& give_up);

private:
    Terminal() = default;
#ifdef _WIN32
    void* in_ = nullptr;
    void* out_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// Puts echo back on if read_secret_line turned it off; async-signal-safe,
// for a signal handler that is about to end the process.
void restore_terminal_echo_now() noexcept;

// Overwrites a copy of a password before it goes.
void wipe_secret(std::string& secret) noexcept;

}  // namespace nelvo::cli
