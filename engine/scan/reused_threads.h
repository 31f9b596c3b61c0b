// Threads that the engine's steps start and join, kept once their work is
// done for the next step to use.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace nelvo::detail {

// Runs `work` on a thread of its own, as std::thread does, and is joined as
// one is: but the thread is one that finished earlier work, where one
// waits, and waits again for more once this work is done. A repair starts
// some fifty threads, step after step (the scan, the object streams, the
// page walk, the data check, the new index), and a new thread costs a
// system call to make it and one to free its stack as it ends, which
// interrupts every other thread of the process: on a virtual machine,
// hundreds of microseconds a thread.
//
// Throws std::system_error when no thread waits and none can be started,
// as std::thread does. Work that throws ends the process, as it does on a
// std::thread: catch inside it.
class ReusedThread {
public:
    explicit ReusedThread(std::function<void()> work);
    template <typename Work, typename... Args>
    requires(!std::is_same_v<std::decay_t<Work>, ReusedThread>)
        ReusedThread(Work&& work, Args&&... args)
        : ReusedThread(std::function<void()>(
              std::bind(std::forward<Work>(work), std::forward<Args>(args)...))) {}
    ReusedThread(ReusedThread&&) noexcept;
    ReusedThread& operator=(ReusedThread&&) = delete;
    ReusedThread(const ReusedThread&) = delete;
    ReusedThread& operator=(const ReusedThread&) = delete;
    // Joins when not yet joined (a std::thread left joinable would end the
    // process).
    ~ReusedThread();

    // Returns once the work is done.
    void join();

    struct Done;

private:
    std::shared_ptr<Done> done_;
};

// Runs work(slice, begin, end) over [0, count) cut into `slices` slices of
// count / slices items, the last taking the rest: each on a ReusedThread but
// the last, which runs on the caller. Where the system gives no more
// threads, the caller's slice takes the rest. Returns the number of slices
// run, at least one, once all are done.
std::size_t run_in_slices(std::size_t count, std::size_t slices,
                          const std::function<void(std::size_t, std::size_t, std::size_t)>& work);

}  // namespace nelvo::detail
