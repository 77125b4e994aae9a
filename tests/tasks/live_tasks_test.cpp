/*
 * Checks the table of live tasks, from a task's first run through a resume to the lists shown to
 * the user. begin enters a task or resets a known one for another run, and start_run then records
 * the process that carries it. Each task sits in a cell with its own mutex, so the tests lock that
 * cell before they alter a task directly. The list commands are run through an AppShell and their
 * JSON is compared as text, which fixes field names and order as well.
 */
#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "support/merged_copy.h"
#include "fixtures.h"
#include "tasks/restored_tasks.h"
#include "tasks/task_registry.h"
#include "tasks/task_runtime.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::tasks;

namespace {

// Reduces a list to its ids so that the order can be checked in one comparison.
std::vector<std::string> ids_of(std::vector<LiveTask> const& tasks)
{
    std::vector<std::string> ids;
    for (auto const& t : tasks)
        ids.push_back(t.live.task_id);
    return ids;
}

// The id must be known, as the cell is used without a check. Only the status is written: the
// revision stays as it was, which the expected JSON at the end relies on.
void set_status(LiveTasks& live, std::string const& id, TaskStatus status)
{
    auto cell = live.get(id);
    std::lock_guard lock(cell->mutex);
    cell->task.attention.status = status;
}

}

TEST(LiveTasks, AResumedTaskKeepsItsPlaceAndIsResetForTheRun)
{
    LiveTasks live;
    EXPECT_TRUE(live.begin(identity("a", "first title")));
    EXPECT_TRUE(live.begin(identity("b")));
    live.start_run(identity("a", "first title"), 41, "7");
    {
        // The block gives up the lock before begin works on the same task.
        auto cell = live.get("a");
        std::lock_guard lock(cell->mutex);
        // Filled by position: status, revision, pause, stop cause and pausing. Every one of them
        // differs from a fresh state, so the checks below can see what begin resets.
        cell->task.attention = { TaskStatus::Paused, 4, Pause { PauseCause::Idle, 9 }, TaskStopCause::User, true };
        cell->task.exit_code = 75;
        cell->task.incomplete = { "x.txt" };
        cell->task.provenance.touched = { "kept.txt" };
        cell->task.window = shell::WindowDesc { "task-a", 1, 2, 3, 4 };
    }

    // For a known id begin answers false, and it must keep the old title although a new prompt is
    // passed.
    EXPECT_FALSE(live.begin(identity("a", "Resume this task")));
    // The list runs from newest to oldest. Task a was entered first and stays behind b, so the
    // resume did not move it.
    auto tasks = live.list();
    EXPECT_EQ(ids_of(tasks), (std::vector<std::string> { "b", "a" }));
    auto const& a = tasks[1];
    EXPECT_EQ(a.attention.status, TaskStatus::Running);
    // The revision goes on from 4 and does not start again at 0.
    EXPECT_EQ(a.attention.revision, 5u);
    EXPECT_FALSE(a.attention.pause || a.attention.stop_cause || a.attention.pausing);
    // These describe the earlier process; they stay empty until start_run below fills them for the
    // new one.
    EXPECT_FALSE(a.started_at || a.pid || a.pid_start_time || a.exit_code);
    EXPECT_TRUE(a.incomplete.empty());
    EXPECT_EQ(a.live.prompt, "first title");
    // The files touched and the window belong to the task and not to a single run, so they survive
    // the reset.
    EXPECT_EQ(a.provenance.touched, (std::vector<std::string> { "kept.txt" }));
    EXPECT_TRUE(a.window);

    // The run keeps the title the task was first given.
    auto kept = live.start_run(identity("a", "Resume this task"), 42, std::nullopt);
    EXPECT_EQ(kept.prompt, "first title");
    // This is a copy of the entry, so it can be inserted again below.
    auto again = live.list()[1];
    EXPECT_EQ(again.pid, 42u);
    EXPECT_TRUE(again.started_at);

    // A re-insertion (restore, undo) gets a new place.
    live.insert(again);
    EXPECT_EQ(ids_of(live.list()), (std::vector<std::string> { "a", "b" }));
}

TEST(LiveTasks, ARunStartedWithAResumePromptAndNoTitleKeepsTheTaskItCarries)
{
    LiveTasks live;
    // The title is what stands between the opening words and the blank line; the note about
    // earlier work is not part of it.
    auto resume = identity("r", "Resume this unfinished task: fix the login form\n\nEarlier work is on the branch.");
    live.begin(resume);
    // The shortened title must be both returned and stored, hence the second check.
    EXPECT_EQ(live.start_run(resume, 7, std::nullopt).prompt, "fix the login form");
    EXPECT_EQ(live.list()[0].live.prompt, "fix the login form");
}

TEST(LiveTasks, ARestoredTaskWhoseCopyWasMergedCarriesItsMergeRecord)
{
    // A real repository is used, because the merge record is looked up in its history.
    ostley::testing::GitRepo repo;
    auto sha = ostley::testing::merge_task_copy(repo, [&] { repo.write("task.txt", "work\n"); });
    LiveTasks live;
    auto task = identity("m");
    task.isolation = "worktree";
    // The folder name abc leads to the branch nestrel/abc; the task's own branch field is empty
    // here.
    task.workspace = (repo.path() / ".nestrel/worktrees/abc").string();
    live.begin(task);
    // A task that is still Running would not be listed as restored.
    set_status(live, "m", TaskStatus::Done);
    auto restored = list_restored_tasks(live);
    ASSERT_EQ(restored.size(), 1u);
    ASSERT_TRUE(restored[0].merged);
    EXPECT_EQ(restored[0].merged->sha, sha);
    EXPECT_EQ(restored[0].merged->branch, "nestrel/abc");
}

TEST(LiveTasks, UnknownTasksAnswerNothing)
{
    LiveTasks live;
    auto info = identity("ghost", "given");
    // For an unknown id the given info comes back unchanged, and the next check shows that nothing
    // was entered.
    EXPECT_EQ(live.start_run(info, 1, std::nullopt).prompt, "given");
    EXPECT_FALSE(live.get("ghost"));
    EXPECT_FALSE(live.viewable("ghost"));
    EXPECT_FALSE(live.usage("ghost"));
    live.remove("ghost");
    // This task is known to the table, but once merged it can no longer be viewed.
    live.begin(identity("gone"));
    set_status(live, "gone", TaskStatus::Merged);
    EXPECT_EQ(live.viewable("gone"), false);
}

TEST(LiveTasks, ListLiveTasksListsRunsNewestFirstWithWhatTheTableKnows)
{
    AppShell shell;
    auto& runtime = task_runtime(shell);
    auto& live = runtime.live_tasks;
    // Known is entered in both the live table and the registry, orphan in the registry alone. The
    // reply must list both.
    live.begin(identity("known"));
    live.start_run(identity("known"), 5, std::nullopt);
    {
        auto cell = live.get("known");
        std::lock_guard lock(cell->mutex);
        cell->task.provenance.touched = { "src/a.cpp" };
        // Replaces the time set by start_run with a fixed one, so that the JSON can be compared
        // whole.
        cell->task.started_at = 1700000000;
    }
    runtime.registry.insert(identity("known"), "/logs/known.log", 3);
    runtime.registry.insert(identity("orphan"), std::nullopt, 0);
    // Each call hands out the current number and then moves on: from 3 it answers 3 and 4 and
    // leaves 5, which the reply shows as next_seq.
    EXPECT_EQ(runtime.registry.next_seq("known"), 3u);
    EXPECT_EQ(runtime.registry.next_seq("known"), 4u);
    EXPECT_EQ(runtime.registry.get("known")->next_seq, 5u);
    EXPECT_FALSE(runtime.registry.next_seq("nobody"));

    // Orphan comes first because it was registered last. With no entry in the live table it has no
    // touched files, and started_at is left out.
    auto reply = commands::run_now(shell, "list_live_tasks", "{}");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply,
        R"([{"task_id":"orphan","prompt":"a task","cwd":"/p","workspace":"/p","branch":"","isolation":"shared","perm":"manual","next_seq":0,"touched":[]},)"
        R"({"task_id":"known","prompt":"a task","cwd":"/p","workspace":"/p","branch":"","isolation":"shared","perm":"manual","next_seq":5,"touched":["src/a.cpp"],"started_at":1700000000}])");

    runtime.registry.remove("orphan");
    EXPECT_EQ(collect_live_tasks(runtime).size(), 1u);
}

TEST(LiveTasks, ListRestoredTasksShowsFinishedTasksOnly)
{
    AppShell shell;
    auto& live = task_runtime(shell).live_tasks;
    TempFolder temp;
    // Five tasks are entered, but "run" stays Running and is left out, so four come back, newest
    // first: gone, done, paused, stopped.
    for (auto const* id : { "run", "stopped", "paused", "done", "gone" })
        live.begin(identity(id));
    set_status(live, "stopped", TaskStatus::Stopped);
    set_status(live, "done", TaskStatus::Done);
    {
        auto cell = live.get("paused");
        std::lock_guard lock(cell->mutex);
        cell->task.attention.status = TaskStatus::Paused;
        cell->task.attention.pause = Pause { PauseCause::Network, 12 };
        // A write that was begun but never finished must turn up as an incomplete file.
        cell->task.provenance.pending_writes = { { "t1", "half.txt" } };
        cell->task.exit_code = 75;
    }
    {
        auto cell = live.get("gone");
        std::lock_guard lock(cell->mutex);
        cell->task.attention.status = TaskStatus::Failed;
        cell->task.live.isolation = "worktree";
        // The folder is never created, so the task's own copy counts as lost and its incomplete
        // files are not shown.
        cell->task.live.workspace = (temp.path() / "vanished").string();
        cell->task.incomplete = { "not shown" };
    }

    auto reply = commands::run_now(shell, "list_restored_tasks", "{}");
    ASSERT_TRUE(reply) << reply.error();
    auto restored = list_restored_tasks(live);
    ASSERT_EQ(restored.size(), 4u);
    EXPECT_EQ(restored[0].live.task_id, "gone");
    EXPECT_TRUE(restored[0].incomplete.empty());
    EXPECT_EQ(restored[1].live.task_id, "done");
    EXPECT_FALSE(restored[1].stop_cause);
    EXPECT_EQ(restored[2].live.task_id, "paused");
    EXPECT_EQ(restored[2].incomplete, (std::vector<std::string> { "half.txt" }));
    EXPECT_EQ(restored[2].exit_code, 75);
    EXPECT_EQ(restored[3].live.task_id, "stopped");
    // No cause was ever set for this task; a Stopped task without one is reported as ended by
    // quitting.
    EXPECT_EQ(restored[3].stop_cause, TaskStopCause::Quit);
    EXPECT_FALSE(restored[3].pause);
    // Only the entry of the stopped task is searched for, so the others may change without
    // breaking this check. Missing values appear as null.
    EXPECT_NE(reply->find(R"("task_id":"stopped","prompt":"a task","cwd":"/p","workspace":"/p","branch":"","isolation":"shared","perm":"manual","status":"stopped","revision":0,"exit_code":null,"stop_cause":"quit","touched":[],"merged":null,"pause":null,"session":"","incomplete":[],"started_at":null})"), std::string::npos) << *reply;
}
