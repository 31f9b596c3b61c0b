#include "reused_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace nelvo::detail {
namespace {

using namespace std::chrono_literals;

// More at once than ever wait, so that some run on threads made for them
// and some of those end after their work.
TEST(ReusedThreadTest, EachWorkRunsOnceAndHasRunWhenJoined) {
    constexpr std::size_t COUNT = 80;
    std::vector<std::atomic<int>> runs(COUNT);
    for (int round = 0; round < 3; ++round) {
        std::vector<ReusedThread> threads;
        for (std::size_t k = 0; k < COUNT; ++k) {
            threads.emplace_back([&runs, k] {
                std::this_thread::sleep_for(1ms);
                runs[k].fetch_add(1);
            });
        }
        for (ReusedThread& thread : threads) thread.join();
        for (std::size_t k = 0; k < COUNT; ++k) ASSERT_EQ(runs[k].load(), round + 1) << k;
    }
}

TEST(ReusedThreadTest, ThreadWhoseWorkIsJoinedTakesTheNextWork) {
    std::thread::id first;
    std::thread::id second;
    ReusedThread([&] { first = std::this_thread::get_id(); }).join();
    ReusedThread([&] { second = std::this_thread::get_id(); }).join();
    EXPECT_NE(first, std::this_thread::get_id());
    EXPECT_EQ(first, second);
}

TEST(ReusedThreadTest, IsJoinedWhenItGoesAndWhenMovedFrom) {
    std::atomic<bool> done{false};
    {
        ReusedThread thread([&] {
            std::this_thread::sleep_for(20ms);
            done = true;
        });
        ReusedThread moved(std::move(thread));
        thread.join();  // nothing left to join
    }
    EXPECT_TRUE(done.load());
}

}  // namespace
}  // namespace nelvo::detail
