// The pass removes only what a fresh plan still lists, under the lock, one log line per removal; a
// pass killed in the middle of a removal leaves a note the next pass finishes from.

#include "hygiene/cleanup_plan.h"
#include "hygiene/hygiene_pass.h"
#include "hygiene/lock.h"
#include "hygiene_fixture.h"
#include "private_mount.h"
#include "platform/process.h"
#include "worktrees/removal_guards.h"
#include "worktrees/step_hook.h"

#include <gmock/gmock.h>

#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace ostley;
using namespace ostley::hygiene;
namespace fs = std::filesystem;

namespace {

// Drives whole passes against the fixture's project and home. Tests build copies, scratch or proof
// folders, age them so that they count as idle, then call run, or pass_killed followed by another
// run to check recovery.
class Pass : public HygieneFixture {
protected:
    // The hook is set through a free function, so it would outlive the fixture object. Clearing it
    // here keeps one test's hook from firing in the next; pass_killed itself sets it only in the
    // forked child.
    ~Pass() override { worktrees::set_step_hook({}); }

    // With nullopt the pass acts on its whole plan, with a list on those picks alone, and with an
    // empty list on nothing. The in-use snapshot and the context are built anew on each call, so
    // changes made between two runs are seen. The pull request lookup answers nullopt, which keeps
    // the result independent of any hosting service.
    CleanupRunResult run(std::optional<std::vector<Picked>> picks)
    {
        return hygiene_pass(project(), in_use_snapshot(live_tasks, *windows), context(std::move(picks)),
            [](fs::path const&) { return std::optional<OpenPullRequests>(); });
    }

    std::vector<std::string> log_lines()
    {
        // The fixture points HOME at a temp folder, so this is the test's own log. If the file is
        // missing the stream fails to open and the result is an empty list.
        std::ifstream file(home() / ".nestrel/hygiene.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }

    // An old scratch entry: a folder of `files` files under `.nestrel/tmp`.
    std::string old_scratch(std::string const& name, int files = 3)
    {
        auto folder = repo.path() / ".nestrel/tmp" / name;
        for (int i = 0; i < files; ++i)
            write(folder / fmt::format("f{}.txt", i), "scratch");
        // Ageing comes after all writes, since creating a file renews its folder's modification
        // time. The iterator does not yield the starting folder itself, which is why that one is
        // aged separately below.
        for (auto const& entry : fs::recursive_directory_iterator(folder))
            age(entry.path().string(), 2);
        age(folder.string(), 2);
        return folder.string();
    }

    static std::vector<std::string> paths_of(std::vector<CleanupItem> const& items)
    {
        std::vector<std::string> paths;
        for (auto const& item : items)
            paths.push_back(item.path);
        return paths;
    }

    // The lock of a dead pass is left behind; once it is stale the next pass goes ahead. A git the
    // dead pass was just starting may hold it a moment longer, until git's own program replaces it.
    CleanupRunResult run_after_stale_lock()
    {
        CleanupRunResult result;
        // The lock's time is set back to 1000 seconds after the epoch before each try. Fifty tries
        // with 20 ms pauses give about one second of waiting; if the lock is still held then, the
        // last busy result is returned and the caller's check on busy reports it.
        for (int attempt = 0; attempt < 50; ++attempt) {
            timespec past[2] { { 1000, 0 }, { 1000, 0 } };
            ::utimensat(AT_FDCWD, (repo.path() / ".nestrel/hygiene.lock").c_str(), past, 0);
            result = run(std::nullopt);
            if (!result.busy)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return result;
    }

    // Runs a pass in a child that kills itself at `step` (or that the parent kills once the note
    // of the removal is written).
    bool pass_killed(std::optional<std::vector<Picked>> picks, std::optional<std::string> step)
    {
        // Forking gives the child a copy of the prepared fixture while both processes share the
        // files on disk. The return value is true only if SIGKILL ended the child; a pass that
        // finishes first exits with 0 and gives false, so a test can tell that its kill came too
        // late.
        pid_t pid = ::fork();
        if (pid == 0) {
            if (step)
                worktrees::set_step_hook([step](std::string_view reached) {
                    // SIGKILL cannot be caught, so no destructor or handler runs in the child and
                    // the lock and the note stay on disk as they were at that step.
                    if (reached == *step)
                        ::raise(SIGKILL);
                });
            (void)run(std::move(picks));
            ::_exit(0);
        }
        if (!step) {
            auto note = repo.path() / ".nestrel/hygiene.removing";
            // Polls for the note for at least 10 seconds (200,000 × 50 µs) before giving up. The
            // kill follows either way. Until waitpid reaps the child its pid cannot be reused, so
            // the kill cannot hit an unrelated process.
            for (int i = 0; i < 200'000 && !fs::exists(note); ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            // The pass and whatever it started (git) die together, as in a power cut.
            platform::kill_process_tree({ pid, std::nullopt });
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }
};

}

TEST_F(Pass, RemovesWhatTheFreshPlanListsAndLogsIt)
{
    auto finished = add_copy("finished");
    age(finished, 20);
    auto kept = add_copy("kept");
    // README.md is tracked, so this edit makes the copy dirty. It is as old as the finished one,
    // which leaves the change as the reason it is kept.
    write(fs::path(kept) / "README.md", "changed\n");
    age(kept, 20);
    auto scratch = old_scratch("old");

    auto result = run(std::nullopt);
    EXPECT_FALSE(result.busy);
    EXPECT_THAT(paths_of(result.removed), ::testing::UnorderedElementsAre(finished, scratch));
    EXPECT_TRUE(result.failed.empty());
    EXPECT_FALSE(fs::exists(finished));
    EXPECT_FALSE(fs::exists(finished + ".task.json"));
    EXPECT_FALSE(fs::exists(scratch));
    EXPECT_TRUE(fs::exists(fs::path(kept) / "README.md"));
    // Removing a copy takes its folder and registration, but not its branch.
    EXPECT_TRUE(has_branch("nestrel/finished")) << "the branch keeps the copy's commits";
    EXPECT_FALSE(fs::exists(repo.path() / ".nestrel/hygiene.lock"));
    EXPECT_FALSE(fs::exists(repo.path() / ".nestrel/hygiene.removing"));

    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 2u);
    for (auto const& line : lines) {
        EXPECT_TRUE(line.starts_with(R"({"actor":"ostley","at":)")) << line;
        EXPECT_THAT(line, ::testing::HasSubstr(R"("kind":)"));
    }
    // The order of the two removals is not fixed, so the worktree's line is looked up by its kind.
    // The text expected below spans two fields, so their order in the log line is checked too, and
    // its "20 days" comes from the age call above.
    auto worktree_line = lines[0].find(R"("kind":"worktree")") != std::string::npos ? lines[0] : lines[1];
    EXPECT_THAT(worktree_line,
        ::testing::HasSubstr(
            R"("predicate":{"clean":true,"managed":true,"merged":true,"no_live_task":true,"no_process_cwd":true,)"
            R"("not_main":true,"not_open_in_ostley":true,"old_enough":true},"reason":"finished copy: merged, clean, unused and idle 20 days"})"));
}

TEST_F(Pass, PicksAreCheckedAgainstTheFreshPlan)
{
    auto finished = add_copy("finished");
    age(finished, 20);
    auto dirty = add_copy("dirty");
    write(fs::path(dirty) / "README.md", "changed\n");
    age(dirty, 20);
    auto scratch = old_scratch("old");
    TempFolder outside;
    write(outside.path() / "keep.txt", "outside the project");

    // Five picks give three failures and two removals. The dirty copy's reason ends in "clean",
    // the name of the condition that no longer holds, while the next two are not listed under the
    // kind they were picked as.
    auto result = run(std::vector<Picked> {
        { "worktree", dirty }, // kept by the fresh plan
        { "cache", finished }, // the plan lists it under another kind
        { "tmp", outside.path().string() }, // never listed
        { "tmp", scratch }, { "tmp", scratch }, // the second pick finds it gone
    });
    std::vector<std::pair<std::string, std::string>> failed;
    for (auto const& f : result.failed)
        failed.emplace_back(f.path, f.reason);
    EXPECT_THAT(failed,
        ::testing::ElementsAre(std::pair { dirty, std::string("changed since the preview: clean") },
            std::pair { finished, std::string("changed since the preview: no longer listed") },
            std::pair { outside.path().string(), std::string("changed since the preview: no longer listed") }));
    // The same path appears twice: a pick whose target is already gone counts as removed, not as
    // failed. Both lists are compared in the order of the picks.
    EXPECT_THAT(paths_of(result.removed), ::testing::ElementsAre(scratch, scratch));
    EXPECT_TRUE(fs::exists(finished));
    EXPECT_TRUE(fs::exists(outside.path() / "keep.txt"));

    // An empty list must not be treated like nullopt, which would remove the finished copy, still
    // present and still eligible.
    auto nothing = run(std::vector<Picked> {});
    EXPECT_TRUE(nothing.removed.empty());
    EXPECT_TRUE(fs::exists(finished)) << "an empty pick list acts on nothing";
}

TEST_F(Pass, AHeldLockMeansBusyAndNothingDone)
{
    auto finished = add_copy("finished");
    age(finished, 20);
    // The lock object stays in scope to the end of the test, so it is held throughout the run
    // below.
    auto lock = HygieneLock::take(repo.path());
    ASSERT_TRUE(lock);
    auto result = run(std::nullopt);
    EXPECT_TRUE(result.busy);
    EXPECT_TRUE(result.removed.empty());
    EXPECT_TRUE(fs::exists(finished));
    // A busy pass still measures the project, so its result carries real sizes.
    EXPECT_GT(result.after.project_bytes, 0u);
}

TEST_F(Pass, APruneRemovesOnlyTheAdminFolderOfItsCopy)
{
    auto gone = add_copy("gone");
    auto other = add_copy("other");
    // Deleting the folder behind git's back leaves its registration in place, which is what a
    // prune clears. The second copy's registration must survive.
    fs::remove_all(gone);
    auto result = run(std::vector<Picked> { { "prune", gone } });
    ASSERT_EQ(result.removed.size(), 1u) << (result.failed.empty() ? "" : result.failed[0].reason);
    EXPECT_THAT(registered_paths(), ::testing::ElementsAre(project(), other));
}

TEST_F(Pass, KilledAtEachStepOfARemovalThenFinishedByTheNextPass)
{
    // Killed right after the note, before any file went; then killed by another process while files go.
    for (std::optional<std::string> step :
        { std::optional<std::string>("hygiene-removing"), std::optional<std::string>() }) {
        SCOPED_TRACE(step.value_or("mid-removal"));
        auto frames_root = repo.path() / ".nestrel/proof/p1/frames";
        // The mid-removal round needs many files, 4000 instead of 50, so that the removal is still
        // going when the parent sees the note and kills the child.
        for (int i = 0; i < (step ? 50 : 4000); ++i)
            write(frames_root / fmt::format("f{}.png", i), "frame");
        for (auto const& entry : fs::recursive_directory_iterator(repo.path() / ".nestrel/proof"))
            age(entry.path().string(), 1);
        // The copy's name differs per round because git refuses to create a branch that already
        // exists. The dirty copy shows that finishing an interrupted removal does not spread to
        // work that must be kept.
        auto dirty = add_copy(step ? "dirty1" : "dirty2");
        write(fs::path(dirty) / "README.md", "changed\n");
        age(dirty, 20);

        bool killed = pass_killed(std::nullopt, step);
        EXPECT_TRUE(killed);
        auto next = run_after_stale_lock();
        EXPECT_FALSE(next.busy);
        EXPECT_FALSE(fs::exists(frames_root));
        EXPECT_FALSE(fs::exists(repo.path() / ".nestrel/hygiene.removing"));
        // The finishing pass reports the folder as its own removal, although the killed pass had
        // started on it.
        EXPECT_THAT(paths_of(next.removed), ::testing::Contains(frames_root.string()));
        EXPECT_TRUE(fs::exists(fs::path(dirty) / "README.md"));
        EXPECT_TRUE(fs::exists(repo.path() / "README.md"));
    }
}

TEST_F(Pass, TheLockOfAKilledPassDoesNotHoldUpTheNextOne)
{
    auto frames_root = repo.path() / ".nestrel/proof/p1/frames";
    for (int i = 0; i < 20; ++i)
        write(frames_root / fmt::format("f{}.png", i), "frame");
    for (auto const& entry : fs::recursive_directory_iterator(repo.path() / ".nestrel/proof"))
        age(entry.path().string(), 1);
    // The step hook kills the child after the note is written, so both note and lock are left
    // behind. Unlike the test above, the lock's time is not set back.
    ASSERT_TRUE(pass_killed(std::nullopt, "hygiene-removing"));
    ASSERT_TRUE(fs::exists(repo.path() / ".nestrel/hygiene.lock"));

    // Right away: its lock is as fresh as it gets, but nobody holds it any more.
    auto next = run(std::nullopt);
    EXPECT_FALSE(next.busy);
    EXPECT_THAT(paths_of(next.removed), ::testing::Contains(frames_root.string()));
    EXPECT_FALSE(fs::exists(frames_root));
    EXPECT_FALSE(fs::exists(repo.path() / ".nestrel/hygiene.removing"));
    EXPECT_FALSE(fs::exists(repo.path() / ".nestrel/hygiene.lock"));
}

TEST_F(Pass, KilledWhileRemovingACopyThenFinished)
{
    auto finished = add_copy("finished");
    for (int i = 0; i < 400; ++i)
        write(fs::path(finished) / fmt::format("src/f{}.txt", i), "tracked");
    repo.git_ok({ "add", "-A" }, finished);
    repo.git_ok({ "commit", "-q", "-m", "many" }, finished);
    // The project has no commit of its own since the copy was made, so this merge fast-forwards
    // and src/f0.txt also appears in the project. Ageing must follow the git commands, which touch
    // the copy's folder.
    repo.git_ok({ "merge", "-q", "nestrel/finished" });
    age(finished, 20);

    EXPECT_TRUE(pass_killed(std::nullopt, std::nullopt));
    // Read before the next pass, which clears the note. It is not asserted, but goes into the
    // failure message along with what was removed and what a new plan still keeps.
    bool noted = fs::exists(repo.path() / ".nestrel/hygiene.removing");

    auto next = run_after_stale_lock();
    for (auto const& failed : next.failed)
        ADD_FAILURE() << failed.path << ": " << failed.reason;
    std::string seen;
    for (auto const& r : next.removed)
        seen += " removed " + r.kind;
    auto again
        = cleanup_plan(project(), {}, context(), [](fs::path const&) { return std::optional<OpenPullRequests>(); });
    for (auto const& k : again.kept)
        seen += " kept " + k.reason;
    EXPECT_FALSE(fs::exists(finished)) << "noted " << noted << " busy " << next.busy << seen;
    EXPECT_THAT(registered_paths(), ::testing::ElementsAre(project()));
    EXPECT_TRUE(fs::exists(repo.path() / "src/f0.txt")) << "the project's own files stay";
}

TEST_F(Pass, ACopyGoesWithoutFollowingALinkOrEnteringAMount)
{
    TempFolder outside;
    write(outside.path() / "keep.txt", "not the copy's");
    auto linked = add_copy("linked");
    // The ignore pattern node_modules/ matches folders but not a symlink of that name, so git sees
    // the link as an untracked file. The removal must succeed even so and take the link without
    // its target.
    fs::create_directory_symlink(outside.path(), fs::path(linked) / "node_modules");
    ASSERT_TRUE(worktrees::git_worktree_remove(project(), linked));
    // symlink_status looks at the path itself, so a dangling link left in its place would count as
    // still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(linked)));
    EXPECT_TRUE(fs::exists(outside.path() / "keep.txt"));
    EXPECT_THAT(registered_paths(), ::testing::Not(::testing::Contains(linked)));

    auto locked = add_copy("locked");
    repo.git_ok({ "worktree", "lock", locked });
    EXPECT_FALSE(worktrees::git_worktree_remove(project(), locked));
    EXPECT_TRUE(fs::exists(fs::path(locked) / "README.md")) << "git's refusal comes before anything is deleted";

    auto mounted = add_copy("mounted");
    fs::create_directories(fs::path(mounted) / "data");
    // README.md goes and the mounted file stays, so the removal fails halfway. The copy must then
    // remain registered, or git would lose track of the remaining folder.
    auto held = with_tmpfs_at(fs::path(mounted) / "data", [&] {
        write(fs::path(mounted) / "data/other.txt", "on another device");
        auto removed = worktrees::git_worktree_remove(project(), mounted);
        return !removed && removed.error().message.find("is on another device, so it is kept") != std::string::npos
            && fs::exists(fs::path(mounted) / "data/other.txt") && !fs::exists(fs::path(mounted) / "README.md");
    });
    if (held == MountedCheck::NoNamespace)
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(held, MountedCheck::Held);
    EXPECT_THAT(registered_paths(), ::testing::Contains(mounted)) << "the registration stays with what is left";
}

TEST_F(Pass, AFolderThatIsNotThereIsSaidAndNotTakenForABusyProject)
{
    auto missing = (repo.path() / "gone").string();
    auto file = (repo.path() / "README.md").string();
    struct Case {
        std::string folder;
        std::string reason;
    } const cases[] = {
        { missing, missing + " does not exist, so there is nothing to clean up there" },
        { file, file + " is not a folder, so there is nothing to clean up there" },
    };
    for (auto const& c : cases) {
        // Calls hygiene_pass directly because run always passes the fixture's project. Neither
        // folder can be cleaned, and that must come back as one failure with its reason, not as
        // busy.
        auto result = hygiene_pass(c.folder, in_use_snapshot(live_tasks, *windows), context(std::nullopt),
            [](fs::path const&) { return std::optional<OpenPullRequests>(); });
        EXPECT_FALSE(result.busy) << c.folder;
        ASSERT_EQ(result.failed.size(), 1u) << c.folder;
        EXPECT_EQ(result.failed[0].path, c.folder);
        EXPECT_EQ(result.failed[0].reason, c.reason);
    }
    // The pass must not create the missing folder, for instance to put its lock there.
    EXPECT_FALSE(fs::exists(missing));
}
