// The waiter's reading of a task log and its look at the agent process.
#include "fixtures.h"
#include "platform/process.h"
#include "tasks/task_tail.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace ostley;
using namespace ostley::tasks;

namespace {

void append(std::filesystem::path const& path, std::string const& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

using Lines = std::vector<std::string>;

}

TEST(TaskTail, PublishesCompleteLinesOnlyOnceWhole)
{
    TempFolder folder;
    auto log = folder.path() / "t.log";
    TailState state { log, {}, 0 };
    EXPECT_EQ(read_new_log_lines(state), Lines {}); // no log yet
    append(log, "{\"a\":");
    EXPECT_EQ(read_new_log_lines(state), Lines {});
    append(log, "1}\na\r\n\nb\n");
    EXPECT_EQ(read_new_log_lines(state), (Lines { "{\"a\":1}", "a", "", "b" }));
    append(log, "c\xff" "d\ne");
    EXPECT_EQ(read_new_log_lines(state), (Lines { "c\xEF\xBF\xBD" "d" }));
    EXPECT_EQ(state.offset, std::filesystem::file_size(log));
    EXPECT_EQ(take_pending_line(state), "e");
    EXPECT_EQ(take_pending_line(state), std::nullopt);
}

TEST(TaskTail, StartsAtTheRunsOffsetAndNeverMovesBack)
{
    TempFolder folder;
    auto log = folder.path() / "t.log";
    write_text(log, "old run\n");
    TailState state { log, {}, std::filesystem::file_size(log) };
    append(log, "new run\n");
    EXPECT_EQ(read_new_log_lines(state), (Lines { "new run" }));
    auto offset = state.offset;
    write_text(log, "cut\n"); // shorter than what was read
    EXPECT_EQ(read_new_log_lines(state), Lines {});
    EXPECT_EQ(state.offset, offset);
    append(log, std::string(offset, 'x') + "\n");
    EXPECT_EQ(read_new_log_lines(state).size(), 1u);
}

TEST(TaskTail, LookingAtTheAgentLeavesItUnreapedUntilTheWaiterTakesIt)
{
    platform::SpawnSpec spec;
    spec.program = "/bin/sh";
    spec.args = { "-c", "exit 7" };
    spec.stdout_mode = platform::Stdio::Null;
    spec.stderr_mode = platform::Stdio::Null;
    auto child = platform::spawn(spec);
    ASSERT_TRUE(child);
    while (process_running(child->pid()))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(wait_without_reaping(child->pid()), 7);
    // Still a zombie: its pid cannot have been given to another process.
    EXPECT_NE(read_text(fmt::format("/proc/{}/stat", child->pid())).find(") Z "), std::string::npos);
    EXPECT_EQ(child->wait().value_or(-1), 7);
    EXPECT_FALSE(std::filesystem::exists(fmt::format("/proc/{}/stat", child->pid())));
}
