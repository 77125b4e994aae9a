#include "log_fixture.h"

#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "json/reader.h"
#include "support/scoped_env.h"
#include "tasks/task_files.h"
#include "tasks/task_runtime.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

using namespace ostley;
using namespace ostley::tasks;

namespace {

LiveInfo identity(std::string id)
{
    return { std::move(id), "a task", "/p", "/p", "", "shared", "manual" };
}

void set_status(LiveTasks& live, std::string const& id, TaskStatus status)
{
    auto cell = live.get(id);
    std::lock_guard lock(cell->mutex);
    cell->task.attention.status = status;
}

struct TasksHome {
    TempFolder home;
    ScopedEnv env { "HOME", home.path().string() };
    AppShell shell;
    TaskRuntime& runtime { task_runtime(shell) };
    std::filesystem::path log(std::string const& id) const { return *tasks_folder() / (id + ".log"); }
};

std::string text_line(std::string const& text)
{
    return fmt::format(R"({{"type":"text","text":"{}"}})", text);
}

}

TEST(TaskView, OnlyKnownViewableTasksHaveAView)
{
    TasksHome home;
    home.runtime.live_tasks.begin(identity("merged"));
    set_status(home.runtime.live_tasks, "merged", TaskStatus::Merged);
    home.runtime.live_tasks.begin(identity("discarded"));
    set_status(home.runtime.live_tasks, "discarded", TaskStatus::Discarded);
    for (auto const& id : { std::string(65, 'a'), std::string("a.b"), std::string("a b"), std::string(""), std::string("unknown"),
             std::string("merged"), std::string("discarded") })
        EXPECT_FALSE(task_view(home.runtime, id)) << id;

    home.runtime.live_tasks.begin(identity("nolog"));
    auto empty = task_view(home.runtime, "nolog");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->lines.empty());
    EXPECT_EQ(empty->next_seq, 0u);
}

TEST(TaskView, ARunningTaskShowsThePublishedLinesOnly)
{
    TasksHome home;
    write_log(home.log("run"), log_text({ text_line("a"), "x1", "x2", "x3", "x4" }));
    home.runtime.registry.insert(identity("run"), std::nullopt, 3);
    auto view = task_view(home.runtime, "run");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->lines, (std::vector<std::string> { text_line("a"), "x1", "x2" }));
    EXPECT_EQ(view->next_seq, 3u);

    // A log shorter than the registry says: the lines actually read.
    home.runtime.registry.insert(identity("short"), home.log("run").parent_path() / "other.log", 10);
    write_log(home.log("other"), "only\nlast without newline");
    auto short_view = task_view(home.runtime, "short");
    EXPECT_EQ(short_view->lines, (std::vector<std::string> { "only", "last without newline" }));
    EXPECT_EQ(short_view->next_seq, 2u);
}

TEST(TaskView, AnEndedTaskShowsTheWholeLog)
{
    TasksHome home;
    home.runtime.live_tasks.begin(identity("ended"));
    write_log(home.log("ended"), text_line("a") + "\r\n" + text_line("b") + "\n" + "raw\r\n" + "bare cr\r" + "\n\xff tail");
    auto view = task_view(home.runtime, "ended");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->lines, (std::vector<std::string> { text_line("ab"), "raw", "bare cr", "\xEF\xBF\xBD tail" }));
    EXPECT_EQ(view->seqs, (std::vector<std::uint64_t> { 0, 2, 3, 4 }));
    EXPECT_EQ(view->next_seq, 5u);
}

TEST(TaskView, ThroughTheDispatcherAPageThatWasNotFollowingSeesTheSameConversation)
{
    TasksHome home;
    home.runtime.live_tasks.begin(identity("e2e"));
    // A log as the agent writes it, run by the stand-in agent itself.
    auto agent = std::filesystem::path(OSTLEY_TESTS_DIR) / "support" / "stand_in_agent.mjs";
    auto command = fmt::format("printf '%s\\n' '{{\"type\":\"message\",\"text\":\"@stand-in lines 3\"}}' | "
                               "env NESTREL_API_KEY=k node '{}' stream --gateway http://127.0.0.1:9 --attended > '{}'",
        agent.string(), home.log("e2e").string());
    std::filesystem::create_directories(home.log("e2e").parent_path());
    ASSERT_EQ(std::system(command.c_str()), 0);
    {
        std::ofstream append(home.log("e2e"), std::ios::app | std::ios::binary);
        append << R"({"type":"tool","id":"t9","name":"write_file","input":{"path":"a.js","content":"v1"}})" << "\n"
               << R"({"type":"tool","id":"t10","name":"write_file","input":{"path":"a.js","content":"v2"}})" << "\n";
    }

    auto& shell = home.shell;
    auto reply = commands::run_now(shell, "task_view", R"({"taskId":"e2e"})");
    ASSERT_TRUE(reply) << reply.error();
    auto view = *json::parse(*reply);
    auto const& lines = view.find("lines")->as_array();
    auto const& seqs = view.find("seqs")->as_array();
    ASSERT_EQ(lines.size(), 6u) << *reply;
    EXPECT_EQ(lines[0].as_string().find(R"("type":"ready")") != std::string::npos, true);
    EXPECT_EQ(lines[2].as_string(), text_line("line 0line 1line 2"));
    EXPECT_EQ(lines[3].as_string(), R"({"type":"turn_done","complete":true})");
    EXPECT_NE(lines[4].as_string().find("content_sha256"), std::string::npos);
    EXPECT_NE(lines[5].as_string().find(R"("content":"v2")"), std::string::npos);
    EXPECT_EQ(seqs[2].as_u64(), 2u);
    EXPECT_EQ(seqs[3].as_u64(), 5u);
    EXPECT_EQ(view.find("next_seq")->as_u64(), 8u);
    EXPECT_EQ(reply->substr(0, 9), R"({"lines":)");

    EXPECT_EQ(commands::run_now(shell, "task_view", R"({"taskId":"../x"})").value(), "null");
}
