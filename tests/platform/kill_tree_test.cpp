/*
 * Starts real sleep processes and checks which process ids kill_process_tree agrees to kill and
 * which it turns down. Where a child has to die, the test waits for it and expects 128 plus the
 * signal number, so 137 for SIGKILL. Each sleep would last 100 seconds, so an early end means a
 * signal arrived. The last test checks that a start time can be read even when the process name
 * holds parentheses.
 */
#include "platform/process.h"
#include "support/temp_folder.h"

#include <climits>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace ostley::platform;
using namespace std::chrono_literals;

namespace {

Child start_sleeper(std::string program = "/bin/sleep")
{
    SpawnSpec spec;
    spec.program = std::move(program);
    spec.args = { "100" };
    spec.stdout_mode = Stdio::Null;
    spec.stderr_mode = Stdio::Null;
    auto child = spawn(spec);
    EXPECT_TRUE(child) << child.error().message;
    return std::move(child).value();
}

// A try_wait that fails counts as not running; only a successful one with no exit code yet gives
// true.
bool still_runs(Child& child)
{
    // Gives a signal sent by mistake time to take effect before the child is looked at.
    std::this_thread::sleep_for(50ms);
    auto state = child.try_wait();
    return state && !state->has_value();
}

}

TEST(KillTree, SkipsAProcessWhoseStartTimeDiffers)
{
    auto child = start_sleeper();
    ASSERT_TRUE(child.id().start_time);
    ProcessId reused { child.pid(), *child.id().start_time + 1 };
    EXPECT_FALSE(kill_process_tree(reused));
    EXPECT_TRUE(still_runs(child));

    EXPECT_TRUE(kill_process_tree(child.id()));
    EXPECT_EQ(child.wait(), 128 + SIGKILL);
}

TEST(KillTree, KillsWhenTheStartTimeIsUnknown)
{
    auto child = start_sleeper();
    EXPECT_TRUE(kill_process_tree(ProcessId { child.pid(), std::nullopt }));
    EXPECT_EQ(child.wait(), 128 + SIGKILL);
}

TEST(KillTree, NeverKillsOurselvesOrAMissingProcess)
{
    // With no start time to compare, each refusal must come from the id itself. An id of 0 matters
    // because kill() takes it as the caller's whole group.
    EXPECT_FALSE(kill_process_tree(ProcessId { ::getpid(), std::nullopt }));
    EXPECT_FALSE(kill_process_tree(ProcessId { 1, std::nullopt }));
    EXPECT_FALSE(kill_process_tree(ProcessId { 0, std::nullopt }));
    EXPECT_FALSE(kill_process_tree(ProcessId { INT_MAX, std::nullopt }));
}

TEST(KillTree, ChildOutsideANewGroupIsKilledAloneNotOurGroup)
{
    SpawnSpec spec;
    spec.program = "/bin/sleep";
    spec.args = { "100" };
    spec.new_process_group = false;
    auto child = spawn(spec);
    ASSERT_TRUE(child) << child.error().message;
    // The child shares the test's process group here, so a signal to its group would end the test
    // program too.
    EXPECT_TRUE(child->kill_tree());
    EXPECT_EQ(child->wait(), 128 + SIGKILL);
}

TEST(ProcessStartTime, ReadsPastAnOddProcessName)
{
    // The name in /proc/<pid>/stat comes from the program's file name and may hold ") (".
    TempFolder folder;
    auto odd = folder.path() / "a) b (c";
    std::filesystem::create_symlink("/bin/sleep", odd);
    auto child = start_sleeper(odd.string());
    auto start_time = process_start_time(child.pid());
    ASSERT_TRUE(start_time);
    EXPECT_EQ(child.id().start_time, start_time);
    // The child began after this process, but both may fall in the same clock tick, so equal times
    // are allowed.
    EXPECT_GE(*start_time, process_start_time(::getpid()).value());
    child.kill_tree();
    EXPECT_EQ(child.wait(), 128 + SIGKILL);

    EXPECT_FALSE(process_start_time(INT_MAX));
}
