#include "interrupt.h"

#include <atomic>
#include <csignal>

namespace nelvo::cli {

namespace {

// A signal handler may only store to a lock-free atomic (on Windows it even
// runs on a thread of its own).
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_interrupt(int signal_number) {
    interrupted.store(true);
#ifdef _WIN32
    // Windows puts back the default handling before it calls a handler, so
    // a second Ctrl-C would end the process in the middle of a copy.
    std::signal(signal_number, on_interrupt);
#else
    (void)signal_number;
#endif
}

}  // namespace

InterruptGuard::InterruptGuard() : previous_(std::signal(SIGINT, on_interrupt)) {}

InterruptGuard::~InterruptGuard() {
    if (previous_ != SIG_ERR) std::signal(SIGINT, previous_);
}

bool interrupt_requested() { return interrupted.load(); }

}  // namespace nelvo::cli
