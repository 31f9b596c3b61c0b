#include "reused_threads.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace nelvo::detail {

struct ReusedThread::Done {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
};

namespace {

// Threads that wait for work at most: more than the steps of one repair
// start at once (16 at most a step, two or three steps side by side), few
// enough that the stacks kept cost nothing beside a repair's memory.
constexpr std::size_t MOST_WAITING = 64;

class WaitingThreads {
public:
    // `work` on a waiting thread, or on a new one; `done` set after it.
    void run(std::function<void()> work, std::shared_ptr<ReusedThread::Done> done) {
        {
            const std::lock_guard lock(mutex_);
            if (!waiting_.empty()) {
                Waiting* thread = waiting_.back();
                waiting_.pop_back();
                thread->work = std::move(work);
                thread->done = std::move(done);
                thread->has_work = true;
                thread->changed.notify_one();
                return;
            }
        }
        std::thread(&WaitingThreads::serve, this, std::move(work), std::move(done)).detach();
    }

private:
    // A thread between two pieces of work.
    struct Waiting {
        std::condition_variable changed;
        std::function<void()> work;
        std::shared_ptr<ReusedThread::Done> done;
        bool has_work = false;
    };

    // Work that throws ends the process, as it would on a std::thread.
    static void run_work(std::function<void()>& work) noexcept {
        work();
        work = nullptr;  // what the work holds goes before it is joined
    }

    static void set_done(std::shared_ptr<ReusedThread::Done>& done) {
        {
            const std::lock_guard lock(done->mutex);
            done->done = true;
        }
        done->changed.notify_all();
        done.reset();
    }

    // Runs `work`, then waits for more. The thread waits before its work
    // is said to be done, so that work started after a join takes it.
    void serve(std::function<void()> work, std::shared_ptr<ReusedThread::Done> done) {
        Waiting self;
        std::unique_lock lock(mutex_, std::defer_lock);
        for (;;) {
            run_work(work);
            lock.lock();
            const bool stays = waiting_.size() < MOST_WAITING;
            if (stays) waiting_.push_back(&self);
            lock.unlock();
            set_done(done);
            if (!stays) return;
            lock.lock();
            self.changed.wait(lock, [&] { return self.has_work; });
            self.has_work = false;
            work = std::move(self.work);
            done = std::move(self.done);
            lock.unlock();
        }
    }

    std::mutex mutex_;
    std::vector<Waiting*> waiting_;
};

// Never destroyed: threads may still wait in it as the process ends.
WaitingThreads& waiting_threads() {
    static WaitingThreads* const threads = new WaitingThreads;
    return *threads;
}

}  // namespace

ReusedThread::ReusedThread(std::function<void()> work) : done_(std::make_shared<Done>()) {
    waiting_threads().run(std::move(work), done_);
}

ReusedThread::ReusedThread(ReusedThread&&) noexcept = default;

ReusedThread::~ReusedThread() { join(); }

std::size_t run_in_slices(std::size_t count, std::size_t slices,
                          const std::function<void(std::size_t, std::size_t, std::size_t)>& work) {
    slices = std::max<std::size_t>(slices, 1);
    const std::size_t step = count / slices;
    std::vector<ReusedThread> pool;
    std::size_t begin = 0;
    std::size_t slice = 0;
    for (; slice + 1 < slices; ++slice, begin += step) {
        try {
            pool.emplace_back(work, slice, begin, begin + step);
        } catch (const std::system_error&) {
            break;
        }
    }
    work(slice, begin, count);
    for (ReusedThread& thread : pool) thread.join();
    return slice + 1;
}

void ReusedThread::join() {
    if (!done_) return;
    std::unique_lock lock(done_->mutex);
    done_->changed.wait(lock, [&] { return done_->done; });
    lock.unlock();
    done_.reset();
}

}  // namespace nelvo::detail
