// Ctrl-C (SIGINT) as a request to stop a batch between files.
#pragma once

namespace nelvo::cli {

// While one exists, SIGINT no longer ends the process but sets a flag that
// interrupt_requested reads; the previous handling comes back when it goes.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    void (*previous_)(int);
};

// True once SIGINT arrived while a guard existed. Safe from any thread.
bool interrupt_requested();

}  // namespace nelvo::cli
