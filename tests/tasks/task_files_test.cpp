/*
 * Checks where a task's log, exit and input files live, how an unfinished log line is closed, how
 * an exit code is stored and what the removal of a task takes with it. The paths are built from
 * HOME, which has to point at a temporary folder before tasks_folder is called. In the removal
 * test a headless shell records the events and holds the runtime and the trash that remove_task
 * works with.
 */
#include "commands/headless_shell.h"
#include "fixtures.h"
#include "tasks/copy_trash.h"
#include "tasks/task_files.h"
#include "tasks/task_runtime.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::tasks;

TEST(TaskFiles, PathsInTheTasksFolder)
{
    TempFolder home;
    ScopedEnv env("HOME", home.path().string());
    auto folder = tasks_folder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, home.path() / ".nestrel/ostley/tasks");
    auto files = task_file_paths(*folder, "t-1");
    EXPECT_EQ(files.log.filename(), "t-1.log");
    EXPECT_EQ(files.exit.filename(), "t-1.exit");
    EXPECT_EQ(files.in.filename(), "t-1.in");

    ScopedEnv no_home("HOME", std::string());
    EXPECT_EQ(tasks_folder().error().message, "no home directory");
}

TEST(TaskFiles, TerminateLogLine)
{
    TempFolder temp;
    struct Case {
        std::optional<std::string> before;
        std::string after;
    };
    // The cases are no file, an empty file, a closed last line and an open last line; a newline is
    // expected to be added just for the last.
    for (auto const& c : std::vector<Case> { { std::nullopt, "" }, { "", "" }, { "a\n", "a\n" }, { "a\nhalf", "a\nhalf\n" } }) {
        auto log = temp.path() / "x.log";
        std::filesystem::remove(log);
        if (c.before)
            write_text(log, *c.before);
        EXPECT_TRUE(terminate_log_line(log));
        EXPECT_EQ(std::filesystem::exists(log) ? read_text(log) : "", c.after);
        // Calling it again must change nothing: a line closed by the first call gets no second
        // newline.
        EXPECT_TRUE(terminate_log_line(log));
        EXPECT_EQ(std::filesystem::exists(log) ? read_text(log) : "", c.after);
    }
}

TEST(TaskFiles, ExitCodeFile)
{
    TempFolder temp;
    auto files = task_file_paths(temp.path(), "e");
    ASSERT_TRUE(write_task_exit_code(files, -1));
    EXPECT_EQ(read_text(files.exit), "-1\n");
}

namespace {

// A trash that holds one task's entries and takes nothing in.
class HoldingTrash final : public CopyTrash {
public:
    ostley::Result<void> stage_copy(std::string_view, std::string_view) override { return {}; }
    void queue_undo(LiveTask) override { }
    // Just the id held is claimed, so the discard of another id goes on to delete its files.
    bool holds_task(std::string_view task_id) override { return task_id == "held"; }
};

}

TEST(RemoveTask, DiscardedTasksLoseTheirFilesUnlessTheTrashHoldsThem)
{
    TempFolder home;
    ScopedEnv env("HOME", home.path().string());
    std::vector<std::string> events;
    commands::HeadlessShell shell([&](std::string_view, std::string_view event, std::string_view payload) {
        events.push_back(fmt::format("{} {}", event, payload));
    });
    auto folder = *tasks_folder();
    auto make_files = [&](std::string const& id) {
        auto files = task_file_paths(folder, id);
        write_text(files.log, "line\n");
        write_text(files.exit, "0\n");
        return files;
    };

    // The test keeps its own pointer beside the managed one, so that it can add and look up tasks
    // in the runtime the shell holds.
    auto runtime = std::make_shared<TaskRuntime>();
    ASSERT_TRUE(shell.state().manage(runtime, "tasks::TaskRuntime"));
    auto merged = make_files("m");
    runtime->live_tasks.begin(identity("m"));
    (void)shell.create_window({ .label = "task-m" });
    remove_task(shell, "m", TaskStatus::Merged);
    EXPECT_TRUE(std::filesystem::exists(merged.log));
    EXPECT_FALSE(runtime->live_tasks.get("m"));
    EXPECT_FALSE(shell.has_window("task-m"));

    auto held = make_files("held");
    // Registered after the merge case and kept to the end, so the later discards of thrown and
    // ../x run with this trash in place too.
    ASSERT_TRUE(shell.state().manage(std::shared_ptr<CopyTrash>(std::make_shared<HoldingTrash>()), "tasks::CopyTrash"));
    remove_task(shell, "held", TaskStatus::Discarded);
    EXPECT_TRUE(std::filesystem::exists(held.log));

    auto thrown = make_files("thrown");
    remove_task(shell, "thrown", TaskStatus::Discarded);
    EXPECT_FALSE(std::filesystem::exists(thrown.log));
    EXPECT_FALSE(std::filesystem::exists(thrown.exit));

    // An id that could name a path elsewhere removes no file and closes no window, but is still announced.
    write_text(home.path() / ".nestrel/ostley/x.log", "keep");
    // Joined to the tasks folder, ../x with .log would name .nestrel/ostley/x.log, the very file
    // written above.
    remove_task(shell, "../x", TaskStatus::Discarded);
    EXPECT_TRUE(std::filesystem::exists(home.path() / ".nestrel/ostley/x.log"));
    EXPECT_EQ(events.back(), R"(task-removed {"task_id":"../x"})");
    // One event each for m, held, thrown and ../x.
    EXPECT_EQ(events.size(), 4u);
}
