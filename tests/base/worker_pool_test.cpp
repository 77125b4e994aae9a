#include "base/worker_pool.h"

#include "support/no_room_for_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>
#include <unistd.h>

using namespace ostley;

namespace {

// Runs one call and checks what each index and each worker's place saw: every index once, each
// place held by one thread at a time.
void check_one_call(WorkerPool& pool, std::size_t count, std::size_t workers)
{
    std::vector<std::atomic<int>> runs(count);
    std::vector<std::atomic<int>> holders(std::max<std::size_t>(workers, 1));
    std::atomic<bool> shared_place { false };
    pool.for_each_index(count, workers, [&](std::size_t at, std::size_t worker) {
        ASSERT_LT(worker, std::max<std::size_t>(workers, 1));
        if (holders[worker].fetch_add(1) != 0)
            shared_place = true;
        ++runs[at];
        std::this_thread::yield();
        --holders[worker];
    });
    for (std::size_t at = 0; at < count; ++at)
        EXPECT_EQ(runs[at].load(), 1) << "index " << at << " of " << count << " on " << workers;
    EXPECT_FALSE(shared_place) << count << " on " << workers;
}

bool ends_within(WorkerPool& pool, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (pool.threads() > 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}

TEST(WorkerPool, RunsEveryIndexOnceWithEachPlaceHeldByOneThread)
{
    struct Case {
        std::size_t count;
        std::size_t workers;
    };
    for (std::size_t most : { SIZE_MAX, std::size_t(2), std::size_t(0) }) {
        WorkerPool pool(most);
        for (auto [count, workers] : { Case { 0, 4 }, Case { 1, 4 }, Case { 5, 1 }, Case { 5, 0 }, Case { 3, 8 },
                 Case { 1000, 4 }, Case { 64, 16 } })
            check_one_call(pool, count, workers);
        EXPECT_LE(pool.threads(), most);
    }
}

TEST(WorkerPool, KeepsItsThreadsFromCallToCallAndEndsThemWhenIdle)
{
    // Long enough an idle time that no thread ends between two calls of a test thread the system
    // holds back for a while.
    WorkerPool pool(SIZE_MAX, std::chrono::seconds(2));
    EXPECT_EQ(pool.threads(), 0u);
    check_one_call(pool, 100, 4);
    EXPECT_EQ(pool.threads(), 3u);
    // Three idle threads serve the next call; none is started beside them.
    for (int round = 0; round < 20; ++round)
        check_one_call(pool, 100, 4);
    EXPECT_EQ(pool.threads(), 3u);
    EXPECT_TRUE(ends_within(pool, std::chrono::seconds(10)));
    // And threads are started again once they have ended.
    check_one_call(pool, 100, 3);
    EXPECT_EQ(pool.threads(), 2u);
}

TEST(WorkerPool, CallsInsideWorkAndFromSeveralThreadsAllFinish)
{
    // With threads enough for every place, and with fewer threads than the calls wait on at once.
    for (std::size_t most : { SIZE_MAX, std::size_t(1), std::size_t(0) }) {
        WorkerPool pool(most, std::chrono::milliseconds(50));
        // Every outer call's work makes calls of its own; each thread of the test waits on its
        // calls while the idle ends of the pool's threads come and go.
        std::atomic<int> inner_runs { 0 };
        std::vector<std::jthread> callers;
        for (int caller = 0; caller < 4; ++caller) {
            callers.emplace_back([&] {
                for (int round = 0; round < 30; ++round) {
                    pool.for_each_index(6, 3, [&](std::size_t, std::size_t) {
                        pool.for_each_index(8, 4, [&](std::size_t, std::size_t) { ++inner_runs; });
                    });
                    if (round % 10 == 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(60));
                }
            });
        }
        callers.clear();
        EXPECT_EQ(inner_runs.load(), 4 * 30 * 6 * 8) << most;
        EXPECT_LE(pool.threads(), most);
    }
}

namespace {

// Two calls in a process where every start of a thread fails: the exit code says whether each
// index ran twice with no thread left behind.
[[noreturn]] void call_with_no_room_for_threads()
{
    // A pool that loses track of a failed start waits for it forever.
    ::alarm(10);
    WorkerPool pool;
    leave_no_room_for_threads();
    std::vector<int> runs(64, 0);
    for (int call = 0; call < 2; ++call)
        pool.for_each_index(runs.size(), 4, [&](std::size_t at, std::size_t) { ++runs[at]; });
    bool twice = std::ranges::all_of(runs, [](int n) { return n == 2; });
    std::_Exit(twice && pool.threads() == 0 ? 0 : 1);
}

}

TEST(WorkerPool, ACallTheSystemStartsNoThreadsForRunsOnTheCallingThread)
{
    expect_clean_end_with_no_room_for_threads(call_with_no_room_for_threads);
}

TEST(WorkerPool, AnExceptionOfTheCallingThreadLeavesOnceTheHelpersHaveLeft)
{
    WorkerPool pool;
    auto caller = std::this_thread::get_id();
    std::atomic<int> helpers_inside { 0 };
    EXPECT_THROW(pool.for_each_index(400, 4,
                     [&](std::size_t, std::size_t) {
                         if (std::this_thread::get_id() == caller)
                             throw std::runtime_error("stop");
                         ++helpers_inside;
                         std::this_thread::sleep_for(std::chrono::microseconds(200));
                         --helpers_inside;
                     }),
        std::runtime_error);
    EXPECT_EQ(helpers_inside.load(), 0);
    check_one_call(pool, 50, 4);
}
