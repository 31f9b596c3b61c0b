// Ctrl-C (SIGINT), SIGTERM and SIGHUP as a request to stop a batch between
// files, and SIGPIPE as no reason to end one.
#pragma once

namespace nelvo::cli {

// While one exists, the first SIGINT, SIGTERM or SIGHUP no longer ends the
// process but sets a flag that interrupt_requested reads; a second one
// removes the temporary file of the copy being written and ends the process
// at once, as that signal does. The previous handling comes back when the
// guard goes.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    using Handler = void (*)(int);
    Handler previous_[3];
};

// True once a stop signal arrived while a guard existed. Safe from any thread.
bool interrupt_requested();

// Lets writes to a closed pipe fail with EPIPE instead of ending the
// process: `nelvo-pdf-repair-cli ... | head -1` must not end a batch.
void ignore_broken_pipes();

}  // namespace nelvo::cli
