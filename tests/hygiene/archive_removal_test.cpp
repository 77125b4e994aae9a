// Archive refs keep a task copy's whole content reachable; a fenced removal deletes exactly the copy
// the user said yes to, after every check passed, and nothing when one fails.

#include "hygiene/archive_refs.h"
#include "hygiene/cleanup_plan.h"
#include "hygiene/fenced_removal.h"
#include "hygiene/reasons.h"
#include "hygiene/lock.h"
#include "hygiene_fixture.h"
#include "platform/process.h"
#include "worktrees/git_runner.h"
#include "worktrees/step_hook.h"

#include <gmock/gmock.h>

#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace ostley;
using namespace ostley::hygiene;
namespace fs = std::filesystem;

namespace {

// Runs archive refs and fenced removal against a real git repository and checks the refs, folders
// and outcomes they leave. A test builds a task copy, archive_task_ref stores its content under a
// ref, and remove_archived_body gets the copy's path with that ref name. The order matters: a
// removal goes ahead only while the copy still matches the archive it is paired with. It moves the
// folder aside, looks again and then deletes. The step hook lets a test act, or kill the process,
// between those steps, and the hygiene lock keeps two clean-ups apart.
class Archive : public HygieneFixture {
protected:
    // A hook may capture a test's locals by reference, and it stays set after the test body ends.
    // Clearing it here keeps later tests from calling into dead variables.
    ~Archive() override { worktrees::set_step_hook({}); }

    // An old, clean-but-unmerged copy with an untracked file and an ignored cache.
    std::string unmerged_copy(std::string const& name)
    {
        auto copy = add_copy(name);
        commit_in(copy);
        write(fs::path(copy) / "notes.txt", "untracked work\n");
        add_cache(copy);
        // Ageing comes last, because the commit, the note and the cache written before it would
        // otherwise make the copy look fresh.
        age(copy, 20);
        return copy;
    }

    bool reachable(std::string const& commit, std::string const& ref)
    {
        // git answers 0 for an ancestor, 1 for none and another code for an error such as an
        // unknown ref, so an error counts as not reachable. A commit is its own ancestor.
        return repo.git({ "merge-base", "--is-ancestor", commit, ref }).exit_code == 0;
    }
};

}

TEST_F(Archive, ArchivingKeepsEveryFileAndIsReusedWhileUnchanged)
{
    auto copy = unmerged_copy("a");
    auto head = repo.git_ok({ "rev-parse", "HEAD" }, copy);
    auto first = archive_task_ref(project(), copy);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_FALSE(first->reused);
    EXPECT_EQ(first->branch, "nestrel/a");
    // The date is matched by shape only, so the test holds on any day. The whole name must match,
    // so a first archive with a suffix would fail here.
    EXPECT_THAT(first->ref_name, ::testing::MatchesRegex("refs/vemra/archive/nestrel/a-[0-9]{4}-[0-9]{2}-[0-9]{2}"));
    EXPECT_EQ(repo.git_ok({ "show", first->ref_name + ":notes.txt" }), "untracked work");
    EXPECT_TRUE(reachable(head, first->ref_name));
    // git exits with 128 when the path is not in the tree the ref names, so this code says that
    // node_modules was left out.
    EXPECT_EQ(repo.git({ "cat-file", "-e", first->ref_name + ":node_modules" }).exit_code, 128) << "caches stay out";
    EXPECT_EQ(repo.git_ok({ "status", "--porcelain" }, copy), "?? notes.txt") << "the copy's own index is untouched";

    auto again = archive_task_ref(project(), copy);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->reused);
    EXPECT_EQ(again->ref_name, first->ref_name);
    write(fs::path(copy) / "notes.txt", "changed\n");
    auto second = archive_task_ref(project(), copy);
    ASSERT_TRUE(second);
    // The plain name counts as the first of the day, so the next one is "-2" and there is no "-1".
    EXPECT_EQ(second->ref_name, first->ref_name + "-2");

    auto listed = list_archive_refs_with_sizes(project());
    // Three calls leave two refs, since the one in the middle was answered with the ref that
    // already existed.
    ASSERT_EQ(listed.refs.size(), 2u);
    EXPECT_GT(listed.bytes, 0u);
    EXPECT_FALSE(listed.warn);
}

TEST_F(Archive, IgnoredFilesThatAreNotCachesBlockTheArchive)
{
    auto copy = unmerged_copy("b");
    write(fs::path(copy) / "debug.log", "ignored, not a cache");
    auto archived = archive_task_ref(project(), copy);
    ASSERT_FALSE(archived);
    EXPECT_EQ(archived.error().message, "an archive cannot hold debug.log (ignored, not a cache), so the folder is kept");
}

TEST_F(Archive, PendingCopiesAreArchivedUnderTheLock)
{
    auto pending = unmerged_copy("p");
    // This copy has no commit of its own and no loose files, so it has nothing to archive. The
    // next one does have unmerged work, but at 2 days it is under the limit of 14.
    auto finished = add_copy("f");
    age(finished, 20);
    auto young = add_copy("y");
    commit_in(young);
    age(young, 2);

    auto outcomes = archive_pending(project(), in_use_snapshot(live_tasks, *windows), 14);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].path, pending);
    // The outcome carries the checks that made the copy pending: its commit is not merged, and
    // notes.txt makes it unclean.
    EXPECT_EQ(outcomes[0].failed, (std::vector<HygieneReason> { HygieneReason::Merged, HygieneReason::Clean }));
    ASSERT_TRUE(outcomes[0].archive);
    EXPECT_EQ(outcomes[0].error, std::nullopt);

    // The lock is held by this same process, so it has to refuse a second taker here as well as in
    // another program.
    auto lock = HygieneLock::take(repo.path());
    ASSERT_TRUE(lock);
    auto busy = archive_pending(project(), in_use_snapshot(live_tasks, *windows), 14);
    // A busy lock still gives one outcome for the pending copy, with the error in it, so a caller
    // can tell this from having nothing to archive.
    ASSERT_EQ(busy.size(), 1u);
    EXPECT_EQ(busy[0].error, "another clean-up is running");
    EXPECT_EQ(busy[0].archive, std::nullopt);
}

TEST_F(Archive, EachChangeOfADayTakesTheNextSuffixAndAnArchiveRestoresTheCopy)
{
    auto copy = unmerged_copy("r");
    auto first = archive_task_ref(project(), copy);
    ASSERT_TRUE(first) << first.error().message;
    write(fs::path(copy) / "notes.txt", "second\n");
    auto second = archive_task_ref(project(), copy);
    write(fs::path(copy) / "notes.txt", "third\n");
    auto third = archive_task_ref(project(), copy);
    ASSERT_TRUE(second && third);
    EXPECT_EQ(second->ref_name, first->ref_name + "-2");
    // The suffix is counted from the day's plain name, so the third archive ends in "-3" and not
    // in "-2-2".
    EXPECT_EQ(third->ref_name, first->ref_name + "-3");

    // The work comes back from the archive into a new folder, the untracked file included.
    auto restored = (repo.path() / ".nestrel/worktrees/restored").string();
    // The ref is not a branch, so the folder is checked out detached. It comes from the first
    // archive and must show the first text, although the copy's note reads "third" by now.
    repo.git_ok({ "worktree", "add", "-q", "--detach", restored, first->ref_name });
    EXPECT_EQ(repo.git_ok({ "log", "-1", "--format=%an <%ae>%n%s", first->ref_name }),
        fmt::format("Vemra Ostley <{}>\nVemra archive of nestrel/r", worktrees::commit_email()));
    std::ifstream notes(fs::path(restored) / "notes.txt");
    // The file is read directly because git_ok gives its output without the final newline, and
    // this checks that the newline survived too.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(notes), {}), "untracked work\n");
    EXPECT_TRUE(fs::exists(fs::path(restored) / "work.txt"));
}

TEST_F(Archive, AnArchiveNamesWhatItCannotHold)
{
    // Only caches and the copy's scratch folder are ignored: the archive can be made.
    auto cached = unmerged_copy("k");
    write(fs::path(cached) / ".nestrel/tmp/session.lock", "scratch");
    // The new rules make git ignore .nestrel/, so the scratch file is an ignored file that is no
    // build cache and still must not block the archive.
    write(fs::path(cached) / ".gitignore", "node_modules/\n*.log\n.nestrel/\n");
    EXPECT_TRUE(archive_task_ref(project(), cached));

    auto copy = unmerged_copy("m");
    // Seven files are one step past the simple case: the message names the first five and counts
    // the rest, 7 - 5 = 2.
    for (int i = 1; i <= 7; ++i)
        write(fs::path(copy) / fmt::format("debug{}.log", i), "ignored, not a cache");
    auto archived = archive_task_ref(project(), copy);
    ASSERT_FALSE(archived);
    EXPECT_EQ(archived.error().message,
        "an archive cannot hold debug1.log (ignored, not a cache), debug2.log (ignored, not a cache), debug3.log "
        "(ignored, not a cache), debug4.log (ignored, not a cache), debug5.log (ignored, not a cache) and 2 more, "
        "so the folder is kept");
}

TEST_F(Archive, DetachedAndUnbornHeads)
{
    auto detached = unmerged_copy("loose");
    repo.git_ok({ "checkout", "-q", "--detach" }, detached);
    auto archived = archive_task_ref(project(), detached);
    ASSERT_TRUE(archived) << archived.error().message;
    // With no branch to name it, the archive takes the name of the copy's folder, so the ref has
    // no "nestrel/" part.
    EXPECT_EQ(archived->branch, "loose");
    EXPECT_TRUE(archived->ref_name.starts_with("refs/vemra/archive/loose-")) << archived->ref_name;

    // No commit yet: the snapshot starts from an empty index, and reading HEAD then fails with git's text.
    auto unborn = add_copy("unborn");
    // HEAD now names a branch that does not exist, which is what git calls unborn: the files are
    // there, but no commit is behind them.
    repo.git_ok({ "symbolic-ref", "HEAD", "refs/heads/nestrel/never" }, unborn);
    EXPECT_TRUE(snapshot_tree(unborn));
    auto failed = archive_task_ref(project(), unborn);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "fatal: Needed a single revision");
}

TEST_F(Archive, TheListingWarnsPastFiftyRefs)
{
    auto none = list_archive_refs_with_sizes(project());
    EXPECT_TRUE(none.refs.empty());
    EXPECT_EQ(none.bytes, 0u);
    EXPECT_FALSE(none.warn);

    auto head = repo.git_ok({ "rev-parse", "HEAD" });
    // The suffixes run from -2 to -51, which makes fifty refs and leaves the plain name free for
    // the fifty-first.
    for (int i = 0; i < 50; ++i)
        repo.git_ok({ "update-ref", fmt::format("refs/vemra/archive/many-2026-01-01-{}", i + 2), head });
    EXPECT_FALSE(list_archive_refs_with_sizes(project()).warn) << "fifty refs are still fine";
    repo.git_ok({ "update-ref", "refs/vemra/archive/many-2026-01-01", head });
    auto many = list_archive_refs_with_sizes(project());
    EXPECT_EQ(many.refs.size(), 51u);
    EXPECT_TRUE(many.warn) << "whatever their size: these refs hold nothing of their own";
    // Every ref points at the commit the project's HEAD already holds, so dropping them would free
    // nothing. The warning therefore comes from the count, 51 being over 50.
    EXPECT_EQ(many.bytes, 0u);
    // A size of zero is a known size, unlike an empty optional.
    EXPECT_EQ(many.refs[0].bytes, std::optional<std::uint64_t>(0));
}

TEST_F(Archive, FencedRemovalTakesExactlyTheConfirmedCopy)
{
    auto copy = unmerged_copy("c");
    auto other = unmerged_copy("d");
    auto head = repo.git_ok({ "rev-parse", "HEAD" }, copy);
    // The record lies beside the copy's folder, not in it, so moving or deleting the folder does
    // not take it along.
    write(fs::path(copy + ".task.json"), R"({"task_id":"c"})");
    auto archived = archive_task_ref(project(), copy);
    ASSERT_TRUE(archived);

    auto outcomes = remove_archived_body(project(), in_use_snapshot(live_tasks, *windows), { { copy, archived->ref_name } }, 14);
    ASSERT_EQ(outcomes.size(), 1u);
    // A refusal fills either the error or the list of failed checks, so the message shows
    // whichever there is.
    EXPECT_TRUE(outcomes[0].removed) << outcomes[0].error.value_or(failed_words(outcomes[0].failed));
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(fs::exists(copy + ".task.json")) << "the copy's own task record goes with it";
    EXPECT_FALSE(fs::exists(copy + ".vemra-removing"));
    EXPECT_TRUE(fs::exists(fs::path(other) / "notes.txt"));
    EXPECT_TRUE(reachable(head, archived->ref_name)) << "the archive keeps the work";
    EXPECT_EQ(repo.git_ok({ "show", archived->ref_name + ":notes.txt" }), "untracked work");
    EXPECT_FALSE(fs::exists(repo.path() / ".nestrel/hygiene.lock"));
    // With nothing to remove there are no outcomes, and the lock file must not stay behind either.
    EXPECT_TRUE(remove_archived_body(project(), in_use_snapshot(live_tasks, *windows), {}, 14).empty());
    EXPECT_FALSE(fs::exists(repo.path() / ".nestrel/hygiene.lock"));
}

TEST_F(Archive, EveryFailedCheckKeepsTheCopyUntouched)
{
    auto copy = unmerged_copy("e");
    auto archived = archive_task_ref(project(), copy);
    ASSERT_TRUE(archived);
    auto other = unmerged_copy("g");
    // A different note gives this copy other content than the first, so its archive cannot pass
    // for the first copy's. Writing it made the copy fresh, hence the second ageing.
    write(fs::path(other) / "notes.txt", "other work\n");
    age(other, 20);
    auto other_archive = archive_task_ref(project(), other);
    ASSERT_TRUE(other_archive);

    platform::SpawnSpec spec;
    spec.program = "sleep";
    spec.args = { "30" };
    spec.env = platform::current_environment();
    // Working in the folder is all this process does with the copy: it opens none of its files. It
    // has to outlive the next removal call, and is killed and waited for right after it.
    spec.cwd = copy;
    auto holder = platform::spawn(spec);
    ASSERT_TRUE(holder);
    auto held = remove_archived_body(project(), in_use_snapshot(live_tasks, *windows), { { copy, archived->ref_name } }, 14);
    holder->kill_tree();
    (void)holder->wait();

    add_live_task("e", copy);
    auto live = remove_archived_body(project(), in_use_snapshot(live_tasks, *windows), { { copy, archived->ref_name } }, 14);
    // The task has to go again, or the cases below would fail on it as well and not only on the
    // check they are about.
    live_tasks.remove("e");

    // The copy's own branch does reach its commit, but it is no archive ref, so being reachable is
    // not enough.
    auto wrong_ref = remove_archived_body(project(), in_use_snapshot(live_tasks, *windows), { { copy, "refs/heads/nestrel/e" } }, 14);
    auto others_ref = remove_archived_body(project(), in_use_snapshot(live_tasks, *windows), { { copy, other_archive->ref_name } }, 14);
    write(fs::path(copy) / "notes.txt", "changed after the yes\n");
    // Without this the fresh note would also fail the age check, and the case could not show that
    // the changed content alone stops the removal.
    age(copy, 20);
    auto changed = remove_archived_body(project(), in_use_snapshot(live_tasks, *windows), { { copy, archived->ref_name } }, 14);
    // The copy is 20 days old and the limit is 40, so it is too young here. It also still holds
    // the changed note, so two checks fail, listed in the order the table expects.
    auto too_young = remove_archived_body(project(), in_use_snapshot(live_tasks, *windows), { { copy, archived->ref_name } }, 40);

    struct Case {
        char const* what;
        // A reference, so the outcome vectors above must live as long as the table. They are
        // locals of the same test.
        std::vector<RemoveOutcome> const& outcomes;
        std::vector<HygieneReason> failed;
    };
    Case const cases[] = {
        { "a process works inside", held, { HygieneReason::NoProcessCwd } },
        { "a live task uses it", live, { HygieneReason::NoLiveTask } },
        { "not an archive ref", wrong_ref, { HygieneReason::Archived } },
        { "another copy's archive", others_ref, { HygieneReason::Archived } },
        { "changed after the archive", changed, { HygieneReason::Archived } },
        { "younger than the limit", too_young, { HygieneReason::OldEnough, HygieneReason::Archived } },
    };
    for (auto const& c : cases) {
        ASSERT_EQ(c.outcomes.size(), 1u) << c.what;
        EXPECT_FALSE(c.outcomes[0].removed) << c.what;
        // The lists must be equal, so a check that fails without being expected shows up too.
        EXPECT_EQ(c.outcomes[0].failed, c.failed) << c.what << ": " << failed_words(c.outcomes[0].failed);
        EXPECT_EQ(c.outcomes[0].error, std::nullopt) << c.what;
    }
    EXPECT_EQ(repo.git_ok({ "show", "HEAD:work.txt" }, copy), "agent work");
    EXPECT_TRUE(fs::exists(fs::path(copy) / "notes.txt"));

    auto lock = HygieneLock::take(repo.path());
    auto busy = remove_archived_body(project(), in_use_snapshot(live_tasks, *windows), { { copy, archived->ref_name } }, 14);
    ASSERT_EQ(busy.size(), 1u);
    EXPECT_EQ(busy[0].error, "another clean-up is running");
    // The lock is refused before a verdict on the copy: the reason is in the error and the list of
    // failed checks stays empty, the reverse of the cases above.
    EXPECT_TRUE(busy[0].failed.empty());
}

TEST_F(Archive, AChangeBetweenTheCheckAndTheRemovalPutsTheCopyBack)
{
    auto copy = unmerged_copy("h");
    auto archived = archive_task_ref(project(), copy);
    ASSERT_TRUE(archived);
    // The write happens right after the folder was moved aside, past the first checks, so only a
    // second look at the moved folder can notice it.
    worktrees::set_step_hook([&](std::string_view step) {
        if (step == "fence-moved")
            write(fs::path(copy + ".vemra-removing") / "late.txt", "written after the yes\n");
    });
    auto outcomes = remove_archived_body(project(), in_use_snapshot(live_tasks, *windows), { { copy, archived->ref_name } }, 14);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].removed);
    EXPECT_EQ(outcomes[0].error, "it changed or came into use after the yes, so the folder is kept");
    // The late file is back under the copy's own name, so the folder was moved back as it was and
    // not rebuilt from the archive.
    EXPECT_TRUE(fs::exists(fs::path(copy) / "late.txt"));
    EXPECT_FALSE(fs::exists(copy + ".vemra-removing"));

    // A proof made for a plain removal is turned down even with a valid archive ref, so the kind
    // of check has to fit the way of removing.
    ASSERT_TRUE(fenced_remove(CheckedItem { { project(), copy }, CheckKind::Remove, 14 }, archived->ref_name).error().message
        == "a fenced removal needs an archive-then-ask proof");
    // One trailing backslash is dropped before the suffix is added, so the aside folder is named
    // after x and lies next to it.
    EXPECT_EQ(aside_folder("/p/.nestrel/worktrees/x\\"), "/p/.nestrel/worktrees/x.vemra-removing");
}

namespace {

// Runs the removal of the copy in a child that kills itself (SIGKILL) when it reaches `step`.
bool removal_killed_at(std::string const& step, std::string const& project, YesItem const& item)
{
    // The child gets its own copy of the memory, so the hook it sets does not reach the parent,
    // while its changes on disk do.
    pid_t pid = ::fork();
    if (pid == 0) {
        // SIGKILL cannot be caught, so no destructor runs and the lock, the note and the moved
        // folder stay as they were at that step.
        worktrees::set_step_hook([step](std::string_view reached) {
            if (reached == step)
                ::raise(SIGKILL);
        });
        (void)remove_archived_body(project, {}, { item }, 14);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that never reaches the step exits with 0 and gives false, so a misspelt step name
    // fails the test instead of passing unnoticed.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}

TEST_F(Archive, ARemovalKilledAfterItsMoveIsFinishedOrUndoneByTheNextRun)
{
    struct Case {
        char const* step;
        bool changed_meanwhile; // a file written into the aside folder after the kill
        // What the run after the kill has to report for the copy.
        bool removed;
    };
    Case const cases[] = {
        { "fence-noted", false, true },
        { "fence-moved", false, true },
        { "fence-moved", true, false },
        { "fence-removing", false, true },
    };
    int round = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(fmt::format("{}{}", c.step, c.changed_meanwhile ? ", changed" : ""));
        // Each round has its own copy name, k0 to k3, because the changed case leaves its folder,
        // record and branch in place.
        auto copy = unmerged_copy(fmt::format("k{}", round++));
        write(fs::path(copy + ".task.json"), R"({"task_id":"k"})");
        auto archived = archive_task_ref(project(), copy);
        ASSERT_TRUE(archived);
        YesItem item { copy, archived->ref_name };
        ASSERT_TRUE(removal_killed_at(c.step, project(), item));
        auto aside = copy + ".vemra-removing";
        if (c.changed_meanwhile) {
            ASSERT_TRUE(fs::exists(aside));
            write(fs::path(aside) / "late.txt", "written after the kill\n");
            // The late file made the folder fresh. Aged again, it fails on the archive check
            // alone, which is what the refusal below expects.
            age(aside, 20);
        }
        // Until it is settled, the plan never offers the aside folder as a copy of its own.
        auto plan = cleanup_plan(project(), {}, context(), [](fs::path const&) { return std::optional<OpenPullRequests>(); });
        for (auto const& planned : plan.items)
            EXPECT_NE(planned.path, aside);
        for (auto const& kept : plan.kept)
            EXPECT_NE(kept.path, aside);

        // The same call serves as the next run: it first settles what the killed one left and then
        // answers for the item. A copy whose removal it only had to finish still counts as
        // removed.
        auto again = remove_archived_body(project(), in_use_snapshot(live_tasks, *windows), { item }, 14);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].removed, c.removed) << again[0].error.value_or(failed_words(again[0].failed));
        EXPECT_FALSE(fs::exists(aside));
        EXPECT_FALSE(fs::exists(repo.path() / ".nestrel/hygiene.fencing"));
        // Moving a copy also changes the path git has registered, so a settled removal must leave
        // no registration for the aside folder.
        EXPECT_THAT(registered_paths(), ::testing::Not(::testing::Contains(aside)));
        if (c.removed) {
            EXPECT_FALSE(fs::exists(copy));
            EXPECT_FALSE(fs::exists(copy + ".task.json"));
        } else {
            // Moved back, and refused: it is no longer what its archive holds.
            EXPECT_EQ(again[0].failed, std::vector<HygieneReason> { HygieneReason::Archived });
            EXPECT_EQ(repo.git_ok({ "show", "HEAD:work.txt" }, copy), "agent work");
            EXPECT_TRUE(fs::exists(fs::path(copy) / "late.txt"));
            EXPECT_TRUE(fs::exists(copy + ".task.json"));
        }
        EXPECT_TRUE(reachable(repo.git_ok({ "rev-parse", archived->ref_name }), archived->ref_name));
    }
}

TEST_F(Archive, ATaskRecordThatCannotBeRemovedIsSaid)
{
    auto copy = unmerged_copy("c");
    // Something that is not a record took the record's name.
    write(fs::path(copy + ".task.json") / "keep.txt", "not a record");
    auto archived = archive_task_ref(project(), copy);
    ASSERT_TRUE(archived);
    auto outcomes = remove_archived_body(project(), in_use_snapshot(live_tasks, *windows), { { copy, archived->ref_name } }, 14);
    ASSERT_EQ(outcomes.size(), 1u);
    // The outcome can be removed and carry an error at once, so an error alone does not mean that
    // the copy is still there.
    EXPECT_TRUE(outcomes[0].removed);
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_THAT(outcomes[0].error.value_or(""), ::testing::StartsWith("the copy was removed, but not its task record: "));
    // The folder in the record's place still holds its file, so clearing the record does not
    // delete a folder's content.
    EXPECT_TRUE(fs::exists(fs::path(copy + ".task.json") / "keep.txt"));
}
