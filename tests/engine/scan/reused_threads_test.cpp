#include "reused_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Every item once, in the slice that holds it, also where there are fewer
// items than slices, or none.
TEST(ReusedThreadTest, SlicesCoverEachItemOnce) {
    struct Case {
        std::size_t count;
        std::size_t slices;
    };
    for (const Case c : {Case{0, 4}, Case{3, 5}, Case{10, 1}, Case{10, 0}, Case{1000, 7}}) {
        SCOPED_TRACE(::testing::Message() << c.count << " items in " << c.slices);
        std::vector<std::atomic<int>> seen(c.count);
        std::vector<std::atomic<int>> runs(std::max<std::size_t>(c.slices, 1));
        const std::size_t ran = run_in_slices(
            c.count, c.slices, [&](std::size_t slice, std::size_t begin, std::size_t end) {
                runs[slice].fetch_add(1);
                for (std::size_t k = begin; k < end; ++k) seen[k].fetch_add(1);
            });
        EXPECT_EQ(ran, std::max<std::size_t>(c.slices, 1));
        for (std::size_t k = 0; k < c.count; ++k) ASSERT_EQ(seen[k].load(), 1) << k;
        for (std::size_t k = 0; k < ran; ++k) EXPECT_EQ(runs[k].load(), 1) << k;
    }
}

}  // namespace
}  // namespace nelvo::detail
