/*
 * Checks the bookkeeping around a task's start without starting a process. An id is reserved
 * first, gets its pid later and is free again once finished. A separate table owns the write ends
 * of the tasks' input pipes.
 */
#include "tasks/slots.h"
#include "tasks/task_slots.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace ostley;
using namespace ostley::task_slots;

TEST(StartRegistry, ReserveRecordFinish)
{
    Running running;
    tasks::AgentSlots slots; // never made: no slot was taken
    EXPECT_TRUE(reserve_task_id(running, "a"));
    EXPECT_FALSE(reserve_task_id(running, "a"));
    EXPECT_TRUE(reserve_task_id(running, "b"));
    EXPECT_TRUE(start_still_pending(running, "a"));
    // A reserved id without a pid is not listed.
    EXPECT_TRUE(running_with_pids(running).empty());
    EXPECT_TRUE(record_task_pid(running, "a", 10));
    EXPECT_EQ(running_with_pids(running), (std::vector<std::pair<std::string, std::uint32_t>> { { "a", 10 } }));

    // The outer optional says whether the id was registered, the inner one whether it had a pid
    // yet.
    EXPECT_EQ(finish_running_task(running, slots, "a"), std::optional<std::optional<std::uint32_t>>(10u));
    EXPECT_TRUE(reserve_task_id(running, "a"));
    // A stop removed the id before the agent's pid could be recorded.
    auto removed = finish_running_task(running, slots, "b");
    ASSERT_TRUE(removed);
    EXPECT_FALSE(*removed);
    EXPECT_FALSE(record_task_pid(running, "b", 11));
    EXPECT_FALSE(start_still_pending(running, "b"));
    EXPECT_FALSE(finish_running_task(running, slots, "nobody"));
}

TEST(StartRegistry, ReplacingOrRemovingAWriterClosesThatInput)
{
    Stdins stdins;
    int first[2];
    int second[2];
    ASSERT_EQ(::pipe2(first, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(second, O_CLOEXEC), 0);
    platform::Fd first_reader(first[0]);
    platform::Fd second_reader(second[0]);
    // The table takes ownership of the write end. A read returns 0 only when no write end is open,
    // so it proves the close.
    stdins_insert(stdins, "t", platform::Fd(first[1]));
    stdins_insert(stdins, "t", platform::Fd(second[1]));
    char byte;
    EXPECT_EQ(::read(first_reader.get(), &byte, 1), 0); // end of input: the old writer is closed
    stdins_remove(stdins, "t");
    EXPECT_EQ(::read(second_reader.get(), &byte, 1), 0);
    // Removing an id that is already gone is allowed.
    stdins_remove(stdins, "t");
}
