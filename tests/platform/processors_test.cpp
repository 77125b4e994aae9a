#include "platform/processors.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <thread>

using namespace ostley::platform;

// A thread held to one processor (as `taskset -c 0` holds a process) sees one, though the machine
// has more; let go again, it sees as many as before.
TEST(Processors, CountsTheAffinityMaskNotTheMachine)
{
    unsigned before = usable_processors();
    EXPECT_GE(before, 1u);
    EXPECT_LE(before, std::max(1u, std::thread::hardware_concurrency()));
    std::thread([&] {
        cpu_set_t all;
        ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
        int first = 0;
        while (!CPU_ISSET(first, &all))
            ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
        EXPECT_EQ(usable_processors(), 1u);
        ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
        EXPECT_EQ(usable_processors(), before);
    }).join();
}
