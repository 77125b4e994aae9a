// The waiter's reading of a task log and its look at the agent process.
#include "commands/dispatcher.h"
#include "commands/headless_shell.h"
#include "fixtures.h"
#include "platform/process.h"
#include "platform/read_file.h"
#include "tasks/task_runtime.h"
#include "tasks/task_tail.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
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
    auto stat = platform::read_whole_file(fmt::format("/proc/{}/stat", child->pid())).value_or("");
    EXPECT_NE(stat.find(") Z "), std::string::npos);
    EXPECT_EQ(child->wait().value_or(-1), 7);
    EXPECT_FALSE(std::filesystem::exists(fmt::format("/proc/{}/stat", child->pid())));
}

// The lines of one read are published one by one, but the files they touch are written down once
// for all of them: the last file of the read must be in the session's record as well as the first.
TEST(TaskTail, RecordsEveryFileTheLinesOfOneReadTouch)
{
    TempFolder home;
    ScopedEnv env("HOME", home.path().string());
    std::vector<std::string> events;
    commands::HeadlessShell shell([&](std::string_view, std::string_view event, std::string_view) { events.emplace_back(event); });
    auto runtime = std::make_shared<TaskRuntime>();
    ASSERT_TRUE(shell.state().manage(runtime, "tasks::TaskRuntime"));
    runtime->live_tasks.begin(identity("t"));
    std::string const session = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b";
    std::vector<std::string> lines { fmt::format(R"({{"type":"ready","session":"{}"}})", session) };
    for (auto const* path : { "a.txt", "src/b.txt", "c.txt" }) {
        lines.push_back(fmt::format(R"({{"type":"tool","id":"w-{0}","name":"write_file","input":{{"path":"{0}","content":"x"}}}})", path));
        lines.push_back(fmt::format(R"({{"type":"tool_result","id":"w-{0}","name":"write_file","ok":true,"tail":"ok"}})", path));
    }
    emit_task_outputs(shell, "t", lines);
    EXPECT_EQ(events, std::vector<std::string>(lines.size(), "task-output"));
    auto record = read_text(home.path() / ".nestrel/ostley/authored" / (session + ".json"));
    for (auto const* path : { "a.txt", "src/b.txt", "c.txt" })
        EXPECT_NE(record.find(path), std::string::npos) << record;
    auto saved = read_text(home.path() / ".nestrel/ostley/tasks.json");
    EXPECT_NE(saved.find("c.txt"), std::string::npos) << saved;
}

// A program that closes while an agent still runs takes its shell down soon after: the task's waiter
// must leave at once and touch the shell no more, however long the agent goes on.
TEST(TaskTail, TheWaiterLeavesTheShellAloneOnceTheProgramCloses)
{
    TempFolder home;
    ScopedEnv env("HOME", home.path().string());
    std::mutex mutex;
    bool closed = false;
    std::vector<std::string> after_close;
    commands::HeadlessShell shell([&](std::string_view, std::string_view event, std::string_view) {
        std::lock_guard lock(mutex);
        if (closed)
            after_close.emplace_back(event);
    });
    auto runtime = std::make_shared<TaskRuntime>();
    ASSERT_TRUE(shell.state().manage(runtime, "tasks::TaskRuntime"));
    auto under_way = std::make_shared<commands::WorkUnderWay>();
    ASSERT_TRUE(shell.state().manage(under_way, "commands::WorkUnderWay"));
    runtime->live_tasks.begin(identity("t"));

    TaskFiles files { home.path() / "t.log", home.path() / "t.exit", home.path() / "t.in" };
    platform::SpawnSpec spec;
    spec.program = "/bin/sh";
    spec.args = { "-c", fmt::format("echo '{{\"type\":\"ready\"}}' >> '{0}'; sleep 0.6; echo '{{\"type\":\"ready\"}}' >> '{0}'; exit 3",
                            files.log.string()) };
    spec.stdout_mode = platform::Stdio::Null;
    spec.stderr_mode = platform::Stdio::Null;
    auto child = platform::spawn(spec);
    ASSERT_TRUE(child);
    start_task_threads(shell, "t", std::move(*child), files, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));

    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(under_way->close_and_wait(std::chrono::seconds(5)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
    {
        std::lock_guard lock(mutex);
        closed = true;
    }
    // The agent writes once more and ends; nothing of it reaches the shell.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    std::lock_guard lock(mutex);
    EXPECT_TRUE(after_close.empty()) << after_close.front();
    EXPECT_FALSE(std::filesystem::exists(files.exit));
}
