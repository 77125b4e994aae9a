// A merge or a discard killed (SIGKILL) at each of its steps, then started again: the project's
// branch, the copy and the trash are always consistent, and no commit of the task is lost.

#include "base/clock.h"
#include "hygiene/trash_entries.h"
#include "hygiene/trash_reaper.h"
#include "hygiene/task_trash.h"
#include "worktrees/merge_fixture.h"
#include "worktrees/merge_paths.h"
#include "platform/process.h"
#include "platform/process_cwds.h"
#include "platform/read_file.h"
#include "support/text_files.h"

#include <gmock/gmock.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

using namespace ostley;
namespace fs = std::filesystem;

namespace {

class Crash : public MergeFixture {
protected:
    // Runs `work` in a child that kills itself when it reaches `step`; answers whether it was killed.
    bool run_killed_at(std::string const& step, std::function<void()> const& work)
    {
        pid_t pid = ::fork();
        if (pid == 0) {
            worktrees::set_step_hook([step](std::string_view reached) {
                if (reached == step)
                    ::raise(SIGKILL);
            });
            work();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    // Whether the process is still there with what it holds: a zombie has let go of its files.
    static bool holds_on(int pid)
    {
        auto stat = platform::read_whole_file(fmt::format("/proc/{}/stat", pid));
        if (!stat)
            return false;
        auto state = stat->rfind(") ");
        return state != std::string::npos && stat->compare(state + 2, 1, "Z") != 0 && stat->compare(state + 2, 1, "X") != 0;
    }

    bool reachable_from(std::string const& commit, std::string const& ref)
    {
        return repo.git({ "merge-base", "--is-ancestor", commit, ref }).exit_code == 0;
    }

    void register_project()
    {
        write(m_home.path() / ".nestrel/ostley/projects/p1.json",
            fmt::format(R"({{"id":"p1","name":"p","local_path":"{}"}})", repo.text()));
    }
};

}

TEST_F(Crash, MergeKilledAtEachStepThenMergedAgain)
{
    for (auto const* step : { "staged", "committed", "merged", "recorded", "plans-kept", "copy-removed", "branch-deleted", "tasks-merged" }) {
        SCOPED_TRACE(step);
        repo.git_ok({ "reset", "-q", "--hard" });
        auto copy = make_copy("abc");
        auto agent_commit = repo.git_ok({ "rev-parse", "HEAD" }, copy.path);
        auto start = repo.git_ok({ "rev-parse", "HEAD" });

        EXPECT_TRUE(run_killed_at(step, [&] { (void)tasks::merge_task_copy(runtime(), merges(), repo.text(), copy.path, copy.branch); }));

        // Right after the kill: the work is in the project, or on the branch with the copy in place.
        bool merged = reachable_from(agent_commit, "HEAD");
        if (!merged) {
            EXPECT_EQ(repo.git_ok({ "rev-parse", "HEAD" }), start);
            EXPECT_TRUE(fs::exists(copy.path));
            EXPECT_TRUE(reachable_from(agent_commit, "refs/heads/nestrel/abc"));
        }
        EXPECT_EQ(repo.git({ "status", "--porcelain" }).out, "");

        // Started again: a copy still listed is merged (once), and then nothing of it is left.
        if (fs::exists(copy.path)) {
            auto again = tasks::merge_task_copy(runtime(), merges(), repo.text(), copy.path, copy.branch);
            ASSERT_TRUE(again) << again.error().message;
            EXPECT_EQ(again->text, "merged nestrel/abc");
        }
        (void)repo.git({ "branch", "-D", "nestrel/abc" });
        EXPECT_TRUE(reachable_from(agent_commit, "HEAD"));
        EXPECT_EQ(repo.git_ok({ "rev-list", "--count", "--merges", start + "..HEAD" }), "1");
        EXPECT_TRUE(fs::exists(repo.path() / "pending.txt"));
        EXPECT_FALSE(fs::exists(copy.path));
        EXPECT_EQ(worktree_paths().size(), 1u);
        // The next round starts from a project without the task's files.
        repo.git_ok({ "rm", "-q", "work.txt", "pending.txt" });
        repo.commit_all("next round");
    }
}

TEST_F(Crash, DiscardKilledAtEachStepThenStartedAgain)
{
    register_project();
    for (auto const* step : { "trash-reserved", "trash-moved", "tasks-discarded", "undo-queued" }) {
        SCOPED_TRACE(step);
        auto copy = make_copy("abc");
        auto agent_commit = repo.git_ok({ "rev-parse", "HEAD" }, copy.path);
        auto start = repo.git_ok({ "rev-parse", "HEAD" });

        EXPECT_TRUE(run_killed_at(step, [&] { (void)tasks::discard_to_trash(runtime(), trash(), repo.text(), copy.path); }));

        // The copy is where it was or in the trash, never half-moved, and the branch holds the work.
        auto paths = worktree_paths();
        EXPECT_EQ(paths.size(), 2u);
        bool in_place = fs::exists(copy.path + "/pending.txt");
        bool staged = paths.size() == 2 && paths[1].find("/.nestrel/trash/") != std::string::npos && fs::exists(paths[1] + "/pending.txt");
        EXPECT_NE(in_place, staged);
        EXPECT_TRUE(reachable_from(agent_commit, "refs/heads/nestrel/abc"));
        EXPECT_EQ(repo.git_ok({ "rev-parse", "HEAD" }), start);

        // The next start, within the window, keeps a young leftover (it may still be undone by the
        // instance that staged it); after the window it purges it. The branch stays either way.
        hygiene::PendingTrash next_start;
        hygiene::sweep_trash_leftovers(ostley::unix_millis_now(), next_start);
        EXPECT_EQ(worktree_paths().size(), 2u);
        hygiene::sweep_trash_leftovers(ostley::unix_millis_now() + hygiene::undo_window_ms, next_start);
        EXPECT_EQ(worktree_paths().size(), in_place ? 2u : 1u);
        EXPECT_TRUE(reachable_from(agent_commit, "refs/heads/nestrel/abc"));

        // A copy left in place is discarded again, so the next round starts from a clean project.
        if (in_place) {
            ASSERT_TRUE(tasks::discard_to_trash(runtime(), trash(), repo.text(), copy.path));
            hygiene::flush_pending_trash(pending(), live_tasks());
        }
        EXPECT_EQ(worktree_paths().size(), 1u);
        repo.git_ok({ "branch", "-D", "nestrel/abc" });
        fs::remove_all(repo.path() / ".nestrel/worktrees/abc");
    }
}

TEST_F(Crash, KilledWhileItsCopyIsRemovedThenMergedAgainKeepsEveryFile)
{
    auto copy = make_copy("abc");
    auto agent_commit = repo.git_ok({ "rev-parse", "HEAD" }, copy.path);
    auto start = repo.git_ok({ "rev-parse", "HEAD" });
    // The removal deletes some of the copy's files, then the program dies.
    EXPECT_TRUE(run_killed_at("removal-begun", [&] {
        worktrees::set_step_hook([&](std::string_view reached) {
            if (reached != "removal-begun")
                return;
            fs::remove(fs::path(copy.path) / "README.md");
            fs::remove(fs::path(copy.path) / "work.txt");
            ::raise(SIGKILL);
        });
        (void)tasks::merge_task_copy(runtime(), merges(), repo.text(), copy.path, copy.branch);
    }));

    auto again = tasks::merge_task_copy(runtime(), merges(), repo.text(), copy.path, copy.branch);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->text, "merged nestrel/abc");
    for (auto const* file : { "README.md", "work.txt", "pending.txt" })
        EXPECT_TRUE(fs::exists(repo.path() / file)) << file;
    EXPECT_EQ(repo.git_ok({ "rev-list", "--count", "--merges", start + "..HEAD" }), "1");
    EXPECT_TRUE(reachable_from(agent_commit, "HEAD"));
    EXPECT_FALSE(fs::exists(copy.path));
    EXPECT_FALSE(has_branch("nestrel/abc"));
}

TEST_F(Crash, KilledAfterItsCopyWasRemovedThenMergedAgainDeletesTheBranch)
{
    auto copy = make_copy("abc");
    EXPECT_TRUE(run_killed_at("copy-removed", [&] { (void)tasks::merge_task_copy(runtime(), merges(), repo.text(), copy.path, copy.branch); }));
    ASSERT_TRUE(has_branch("nestrel/abc"));
    auto again = tasks::merge_task_copy(runtime(), merges(), repo.text(), copy.path, copy.branch);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->text, "merged nestrel/abc");
    EXPECT_FALSE(has_branch("nestrel/abc"));
}

TEST_F(Crash, KilledWhileGitMergesTheMergeStillCompletes)
{
    auto copy = make_copy("abc");
    auto start = repo.git_ok({ "rev-parse", "HEAD" });
    // git's hook, run halfway through the merge, kills the program; git goes on with the merge.
    auto victim = repo.path() / ".git" / "victim";
    write(repo.path() / ".git/hooks/pre-merge-commit", fmt::format("#!/bin/sh\nkill -9 \"$(cat '{}')\"\nsleep 0.3\n", victim.string()));
    fs::permissions(repo.path() / ".git/hooks/pre-merge-commit", fs::perms::owner_all);
    EXPECT_TRUE(run_killed_at("never", [&] {
        write(victim, std::to_string(::getpid()));
        (void)tasks::merge_task_copy(runtime(), merges(), repo.text(), copy.path, copy.branch);
    }));
    auto settled = [&] {
        for (int i = 0; i < 200; ++i) {
            if (repo.git({ "rev-parse", "-q", "--verify", "MERGE_HEAD" }).exit_code != 0
                && repo.git_ok({ "log", "-1", "--format=%s" }) == "Merge session nestrel/abc")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    EXPECT_TRUE(settled()) << "git left the project mid-merge";
    fs::remove(repo.path() / ".git/hooks/pre-merge-commit");

    auto again = tasks::merge_task_copy(runtime(), merges(), repo.text(), copy.path, copy.branch);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->text, "merged nestrel/abc");
    EXPECT_EQ(repo.git_ok({ "rev-list", "--count", "--merges", start + "..HEAD" }), "1");
    EXPECT_FALSE(fs::exists(copy.path));
}

TEST_F(Crash, KilledWhileGitStagesTheCopyTheRetryRemovesGitsLockAndMerges)
{
    auto copy = make_copy("abc");
    auto start = repo.git_ok({ "rev-parse", "HEAD" });
    // git's clean filter, run while `git add -A` holds the copy's index lock, kills the program and
    // that git together (once), as a power cut would.
    auto victim = repo.path() / ".git/victim";
    auto fired = repo.path() / ".git/filter-fired";
    auto filter = repo.path() / ".git/kill-filter";
    write(filter,
        fmt::format("#!/bin/sh\nif [ -e '{0}' ]; then exec cat; fi\necho $$ $PPID > '{0}'\nkill -9 \"$(cat '{1}')\" $PPID\nexit 1\n",
            fired.string(), victim.string()));
    fs::permissions(filter, fs::perms::owner_all);
    repo.git_ok({ "config", "filter.killer.clean", filter.string() });
    write(repo.path() / ".git/info/attributes", "pending.txt filter=killer\n");

    EXPECT_TRUE(run_killed_at("never", [&] {
        write(victim, std::to_string(::getpid()));
        (void)tasks::merge_task_copy(runtime(), merges(), repo.text(), copy.path, copy.branch);
    }));
    ASSERT_TRUE(fs::exists(fired));
    // The filter ends right after its kill, and the killed git once the kernel has let it go: a
    // process killed in the middle of a write to the disk ends only when that write is done, and
    // until then it still holds the lock, which the retry rightly leaves alone. Waited for both.
    std::istringstream pids(read_text(fired));
    for (int pid = 0; pids >> pid;) {
        for (int i = 0; i < 3000 && holds_on(pid); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto lock = repo.git_ok({ "rev-parse", "--path-format=absolute", "--git-path", "index.lock" }, copy.path);
    ASSERT_TRUE(fs::exists(lock)) << "the killed git left its lock";

    auto again = tasks::merge_task_copy(runtime(), merges(), repo.text(), copy.path, copy.branch);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->text,
        fmt::format("merged nestrel/abc (Vemra removed git's lock file {}, which a git command that was interrupted had left)", lock));
    EXPECT_FALSE(fs::exists(lock));
    EXPECT_EQ(repo.git_ok({ "rev-list", "--count", "--merges", start + "..HEAD" }), "1");
    EXPECT_TRUE(fs::exists(repo.path() / "pending.txt"));
}

TEST_F(Crash, AGitLockThatSomeProcessHoldsOpenIsNotRemoved)
{
    auto copy = make_copy("abc");
    auto lock = repo.git_ok({ "rev-parse", "--path-format=absolute", "--git-path", "index.lock" }, copy.path);
    write(lock, "");
    // Another program has it open, as git does while it writes the index.
    platform::SpawnSpec spec { .program = "sh", .args = { "-c", fmt::format("exec 3<'{}'; exec sleep 30", lock) },
        .env = platform::current_environment() };
    auto holder = platform::spawn(spec);
    ASSERT_TRUE(holder) << holder.error().message;
    bool open = false;
    for (int i = 0; i < 500 && !open; ++i) {
        open = platform::file_open_by_any_process(lock) == platform::OpenAnswer::Open;
        if (!open)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(open);
    auto refused = tasks::merge_task_copy(runtime(), merges(), repo.text(), copy.path, copy.branch);
    holder->kill_tree();
    (void)holder->wait();
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().message, ::testing::StartsWith(fmt::format("git's lock file {} is left", lock)));
    EXPECT_TRUE(fs::exists(lock));
}
