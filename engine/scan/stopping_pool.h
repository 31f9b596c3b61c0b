// A small pool of threads for the scan's steps that read ahead of the
// caller.
#pragma once

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <vector>

#include "reused_threads.h"

namespace nelvo::detail {

// Threads that take their work from state guarded by `mutex` and wait on
// `wake`: stopped (`stop` set, every thread woken) and joined when this goes,
// however the work of the thread that started them ends.
class StoppingPool {
public:
    StoppingPool(std::mutex& mutex, std::condition_variable& wake, bool& stop)
        : mutex_(mutex), wake_(wake), stop_(stop) {}
    StoppingPool(const StoppingPool&) = delete;
    StoppingPool& operator=(const StoppingPool&) = delete;
    ~StoppingPool() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (ReusedThread& thread : threads_) thread.join();
    }

    // Starts up to `count` threads running `work`, as many as the system
    // gives; false when it gives none.
    template <typename Work>
    bool start(unsigned count, const Work& work) {
        for (unsigned t = 0; t < count; ++t) {
            try {
                threads_.emplace_back(work);
            } catch (const std::system_error&) {
                break;
            }
        }
        return !threads_.empty();
    }

private:
    std::mutex& mutex_;
    std::condition_variable& wake_;
    bool& stop_;
    std::vector<ReusedThread> threads_;
};

}  // namespace nelvo::detail
