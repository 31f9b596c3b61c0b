#include "interrupt.h"

#include <atomic>
#include <csignal>

#include "terminal.h"
#include "unfinished_copies.h"

namespace nelvo::cli {

namespace {

// The signals that ask a batch to stop. SIGHUP (a closed terminal) exists on
// POSIX systems only.
#ifdef SIGHUP
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
#else
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGINT};
#endif

// A signal handler may only use lock-free atomics (on Windows it even runs
// on a thread of its own).
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_stop_signal(int signal_number) {
    if (interrupted.exchange(true)) {
        // The second signal: the user means it. Only async-signal-safe calls
        // from here on.
        nelvo::detail::remove_unfinished_copy_now();
        // A password asked for may have turned echo off.
        restore_terminal_echo_now();
        std::signal(signal_number, SIG_DFL);
        std::raise(signal_number);
        return;
    }
#ifdef _WIN32
    // Windows puts back the default handling before it calls a handler.
    std::signal(signal_number, on_stop_signal);
#endif
}

}  // namespace

InterruptGuard::InterruptGuard() {
    for (int i = 0; i < 3; ++i) previous_[i] = std::signal(STOP_SIGNALS[i], on_stop_signal);
}

InterruptGuard::~InterruptGuard() {
    for (int i = 2; i >= 0; --i) {
        if (previous_[i] != SIG_ERR) std::signal(STOP_SIGNALS[i], previous_[i]);
    }
}

bool interrupt_requested() { return interrupted.load(); }

void ignore_broken_pipes() {
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

}  // namespace nelvo::cli
