/*
 * Checks that for_each_index_parallel runs each index once, both with threads to share the work
 * and in a process that can start none.
 */
#include "base/parallel.h"

#include "support/no_room_for_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

using namespace ostley;

namespace {

// A call in a process where every start of a thread fails: the exit code says whether each index
// ran once.
[[noreturn]] void call_with_no_room_for_threads()
{
    leave_no_room_for_threads();
    // Plain ints are enough here: each index has its own element.
    std::vector<int> runs(64, 0);
    for_each_index_parallel(runs.size(), 6, [&](std::size_t at) { ++runs[at]; });
    std::_Exit(std::ranges::all_of(runs, [](int n) { return n == 1; }) ? 0 : 1);
}

}

TEST(ForEachIndexParallel, RunsEveryIndexOnce)
{
    // The pairs include no indexes at all, more workers than indexes, and zero workers, which
    // still has to run all five.
    for (auto [count, workers] :
        { std::pair<std::size_t, std::size_t> { 0, 4 }, { 1, 4 }, { 5, 1 }, { 5, 0 }, { 1000, 6 } }) {
        std::vector<std::atomic<int>> runs(count);
        for_each_index_parallel(count, workers, [&](std::size_t at) { ++runs[at]; });
        EXPECT_TRUE(std::ranges::all_of(runs, [](auto const& n) { return n.load() == 1; }))
            << count << " on " << workers;
    }
}

TEST(ForEachIndexParallel, ACallTheSystemStartsNoThreadsForRunsOnTheCallingThread)
{
    expect_clean_end_with_no_room_for_threads(call_with_no_room_for_threads);
}
