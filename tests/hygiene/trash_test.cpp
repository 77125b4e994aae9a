/*
 * Exercises the hygiene trash against real folders and git repositories: a discarded worktree copy
 * or session file is first staged, that is moved into a trash folder under a time-stamped name,
 * and later either put back by an undo or purged. The pending table links the two outcomes.
 * Staging adds a group under a key, an undo takes it out within the window, and the reaper or the
 * final flush commits what is left. Sweeps look at what lies on disk and ask that table before
 * purging, so several tests hand them an empty table to play another process. Times are passed in
 * as milliseconds, which lets a test step past the window without waiting.
 */
#include "commands/dispatcher.h"
#include "hygiene/task_trash.h"
#include "hygiene/trash_entries.h"
#include "hygiene/trash_reaper.h"
#include "tasks/task_files.h"
#include "worktrees/merge_fixture.h"
#include "worktrees/merge_paths.h"
#include "worktrees/worktree_records.h"
#include "support/text_files.h"

#include <gmock/gmock.h>

#include <fstream>
#include <glib.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace ostley;
using namespace ostley::hygiene;
using ::testing::StartsWith;
namespace fs = std::filesystem;

namespace {

// Adds shorthands for the two ends of a copy's stay in the trash. The tests pass the path a copy
// had before it was staged as its undo key, and the task id where no copy exists.
class Trash : public MergeFixture {
protected:
    // Goes through the command dispatcher, so it covers the JSON arguments as well as the discard
    // itself. Success comes back as the JSON text null, and a refusal as text starting with
    // "error: ", so one comparison with "null" also prints the reason when it fails.
    std::string discard(worktrees::WorktreeRef const& copy)
    {
        // The doubled braces are fmt's escape for literal ones; only the two single pairs are
        // filled in.
        auto reply = commands::run_now(shell, "discard_worktree", fmt::format(R"({{"repo":"{}","path":"{}"}})", repo.text(), copy.path));
        return reply ? *reply : "error: " + reply.error();
    }

    // Calls trash_undo directly instead of through the dispatcher, so a test can read the error
    // message and the count as values.
    Result<std::uint64_t> undo(std::vector<std::string> const& keys) { return trash_undo(shell, pending(), keys); }

    std::vector<std::string> staged_copies()
    {
        // Picks the copies by where their path lies. After a successful undo the path is outside
        // the trash folder again, so the same call then gives an empty list.
        std::vector<std::string> staged;
        for (auto const& path : worktree_paths()) {
            if (path.find("/.nestrel/trash/") != std::string::npos)
                staged.push_back(path);
        }
        return staged;
    }

    // The task's files in the user's tasks folder.
    fs::path make_task_files(std::string const& id)
    {
        // Writes the log alone and returns its path, which the tests use as the sign of whether
        // the task's files were kept or deleted.
        auto files = tasks::task_file_paths(*tasks::tasks_folder(), id);
        write(files.log, "{}\n");
        return files.log;
    }
};

}

// A staged name is the time in milliseconds, a dash and the cleaned id. Letters, digits, dashes
// and underscores stay while other characters are dropped, so "x y.z" becomes "xyz"; if nothing
// remains, as with "é…", the word copy stands in. staged_time reads the number back from the last
// path part and gives nothing when there is none.
TEST(TrashNames, StagedNames)
{
    EXPECT_EQ(staged_name(1700000000123, "abc"), "1700000000123-abc");
    EXPECT_EQ(staged_name(5, "x y.z"), "5-xyz");
    EXPECT_EQ(staged_name(5, "é…"), "5-copy");
    EXPECT_EQ(staged_name(5, "a-b_c"), "5-a-b_c");
    EXPECT_EQ(staged_time("/p/.nestrel/trash/1700000000123-abc"), 1700000000123u);
    EXPECT_EQ(staged_time("/p/.nestrel/trash/abc"), std::nullopt);
}

namespace {

// GLib reads the data folder once per process: it is pinned to one folder for the whole binary.
TempFolder const& pinned_data_folder()
{
    // Both statics last until the program ends, and data is built before pinned because the lambda
    // needs its path. Tests that call this share one recycle bin, so files left by one are still
    // there for the next.
    static TempFolder data;
    static bool pinned = [] {
        ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        // This call makes GLib read the variable now. It has to follow setenv, since a value
        // cached earlier would keep pointing at the user's real data folder.
        return g_get_user_data_dir() != nullptr;
    }();
    EXPECT_TRUE(pinned);
    return data;
}

}

// Blocks the recycle bin, purges, then clears the block and purges the same entry again. The
// failed attempt must leave the entry usable and the file where it was staged.
TEST(SessionTrash, AFailedPurgeLeavesTheFileInTheTrashForTheNextSweep)
{
    auto const& data = pinned_data_folder();
    TempFolder home;
    auto sessions = home.path() / "sessions";
    auto trash = home.path() / "trash";
    fs::create_directories(sessions);
    std::ofstream(sessions / "s1.json") << "{}";
    auto staged = stage_session_into_trash(sessions, trash, "s1", 1000);
    ASSERT_TRUE(staged);

    // A file where the recycle bin's folder belongs makes the recycle bin fail.
    fs::remove_all(data.path() / "Trash");
    // The shared data folder may already hold a real Trash folder from another test, so that is
    // removed before a plain file takes its name.
    std::ofstream(data.path() / "Trash") << "not a folder";
    auto failed = purge_staged(*staged);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(fs::exists(staged->staged)) << "still in the trash, where a retry finds it";
    EXPECT_FALSE(fs::exists(sessions / "s1.json")) << "not back as a live session";
    // The origin is worked out from the sessions folder and the staged file name alone, so a sweep
    // that has no StagedEntry in memory can still retry the purge.
    EXPECT_EQ(parse_trashed_session(sessions, staged->staged)->origin, (sessions / "s1.json").string());

    fs::remove(data.path() / "Trash");
    ASSERT_TRUE(purge_staged(*staged));
    EXPECT_FALSE(fs::exists(staged->staged));
    EXPECT_FALSE(fs::exists(sessions / "s1.json"));
    EXPECT_TRUE(fs::exists(data.path() / "Trash/files/s1.json")) << "recycled under its own name";
}

// Each entry but one breaks a single condition: a link to a folder, a link to a file, a real
// folder, and a regular file whose name has neither the time prefix nor the .json ending.
TEST(SessionTrash, OnlyRegularFilesOfTheTrashAreTrashedSessions)
{
    TempFolder home;
    auto sessions = home.path() / "sessions";
    auto trash = home.path() / "trash";
    fs::create_directories(trash);
    fs::create_directories(home.path() / "elsewhere");
    std::ofstream(home.path() / "elsewhere/inside.json") << "{}";
    std::ofstream(trash / "1700-s1.json") << "{}";
    fs::create_directory_symlink(home.path() / "elsewhere", trash / "1701-linked.json");
    fs::create_symlink(home.path() / "elsewhere/inside.json", trash / "1702-file-link.json");
    fs::create_directory(trash / "1703-folder.json");
    std::ofstream(trash / "notes.txt") << "";

    auto found = trashed_sessions(sessions, trash);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].staged, (trash / "1700-s1.json").string());
    // The origin is computed, not looked up: the sessions folder is not created in this test. The
    // prefix "1700-" is cut off and the rest, s1.json, is joined to the folder.
    EXPECT_EQ(found[0].origin, (sessions / "s1.json").string());
    EXPECT_TRUE(trashed_sessions(sessions, home.path() / "missing").empty());
}

// Checking the folder after the purge would miss a file that was there briefly, so an inotify
// watch records arrivals while the purges run.
TEST(SessionTrash, APurgeNeverPutsTheSessionBackAtItsOrigin)
{
    auto const& data = pinned_data_folder();
    TempFolder home;
    auto sessions = home.path() / "sessions";
    auto trash = home.path() / "trash";
    fs::create_directories(sessions);
    std::vector<StagedEntry> staged;
    for (int i = 0; i < 5; ++i) {
        // These ids differ from the s1 used elsewhere with the same recycle bin, so each file can
        // be expected there under its plain name.
        auto id = fmt::format("origin{}", i);
        std::ofstream(sessions / (id + ".json")) << "{}";
        auto entry = stage_session_into_trash(sessions, trash, id, 1000 + i);
        ASSERT_TRUE(entry);
        staged.push_back(*entry);
    }
    // Whatever lands in the sessions folder, even for a moment, is a session a kill would leave live.
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch starts after staging, otherwise the five files created above would be reported
    // too. It asks for creations and moves into the folder, not for departures.
    ASSERT_GE(::inotify_add_watch(watch, sessions.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    for (auto const& entry : staged)
        ASSERT_TRUE(purge_staged(entry));
    // The kernel writes inotify_event records into this buffer, so it needs their alignment.
    alignas(inotify_event) char events[4096];
    // The descriptor is non-blocking: with no event queued, read returns -1 at once instead of
    // waiting. A positive count means that something arrived.
    auto got = ::read(watch, events, sizeof events);
    ::close(watch);
    EXPECT_LE(got, 0) << "a purged session passed through its own folder";
    for (int i = 0; i < 5; ++i) {
        auto name = fmt::format("origin{}.json", i);
        EXPECT_FALSE(fs::exists(sessions / name));
        EXPECT_TRUE(fs::exists(data.path() / "Trash/files" / name));
        std::ifstream info(data.path() / "Trash/info" / (name + ".trashinfo"));
        std::string text((std::istreambuf_iterator<char>(info)), {});
        // The file was recycled from the staging folder, yet its .trashinfo has to name the
        // original place, because a desktop restore goes by Path. The newlines on both sides make
        // the match cover a whole line.
        EXPECT_THAT(text, ::testing::HasSubstr("\nPath=" + (sessions / name).string() + "\n")) << "restored where it belongs";
    }
}

// Follows one copy through discard, undo and a second undo, checking the folder, the live task
// table and the emitted events at each stage.
TEST_F(Trash, DiscardStagesTheCopyAndAnUndoBringsBackTheCopyAndItsTask)
{
    auto copy = make_copy("abc");
    add_task("abc", copy, tasks::TaskStatus::Done);
    make_task_files("abc");

    EXPECT_EQ(discard(copy), "null");
    EXPECT_FALSE(fs::exists(copy.path));
    EXPECT_EQ(staged_copies().size(), 1u);
    EXPECT_EQ(events_named("task-removed"), std::vector<std::string> { R"({"task_id":"abc"})" });
    EXPECT_FALSE(live_tasks().get("abc"));
    // The undo can still bring the task back, so its files stay.
    EXPECT_TRUE(fs::exists(tasks::task_file_paths(*tasks::tasks_folder(), "abc").log));

    // The key is the path before the move, not the staged one. The reply is the number of undone
    // keys as JSON, here 1.
    auto undone = commands::run_now(shell, "trash_undo", fmt::format(R"({{"keys":["{}"]}})", copy.path));
    ASSERT_TRUE(undone) << undone.error();
    EXPECT_EQ(*undone, "1");
    // The file inside shows that the contents came back and not just an empty folder.
    EXPECT_TRUE(fs::exists(copy.path + "/pending.txt"));
    EXPECT_TRUE(staged_copies().empty());
    EXPECT_EQ(events_named("task-restored"), std::vector<std::string> { R"({"task_id":"abc"})" });
    auto restored = live_tasks().get("abc");
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->task.attention.status, tasks::TaskStatus::Done);

    // The first undo used up the group, so the same key is now unknown. An empty key list is no
    // error and counts 0.
    auto again = undo({ copy.path });
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "Nothing to undo — it was already removed");
    EXPECT_EQ(*undo({}), 0u);
}

// Both groups start at 1000. At 11000 exactly 10000 ms have passed and the undo is refused; at
// 10999 it is 9999 ms and still allowed. Two keys keep one answer from affecting the other.
TEST_F(Trash, TheWindowClosesAtTenSeconds)
{
    pending().add("k1", {}, 1000);
    pending().add("k2", {}, 1000);
    auto late = pending().take_for_undo("k1", 11000);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message, "The undo window has passed");
    EXPECT_TRUE(pending().take_for_undo("k2", 10999));
}

// Runs the reaper twice, once inside the window and once at its end, and checks what a commit
// deletes and what it keeps.
TEST_F(Trash, TheReaperCommitsADueGroupAndKeepsTheBranch)
{
    auto copy = make_copy("abc");
    add_task("abc", copy, tasks::TaskStatus::Done);
    auto log = make_task_files("abc");
    // Read before the discard, while the copy's folder still exists to run git in.
    auto agent_commit = repo.git_ok({ "rev-parse", "HEAD" }, copy.path);
    ASSERT_EQ(discard(copy), "null");

    reap_due_trash(unix_millis_now(), pending(), live_tasks());
    EXPECT_EQ(staged_copies().size(), 1u) << "not due yet";
    // The discard happened no later than this clock reading, so adding the full window makes the
    // group due even if both fall in the same millisecond.
    reap_due_trash(unix_millis_now() + undo_window_ms, pending(), live_tasks());
    EXPECT_TRUE(staged_copies().empty());
    EXPECT_FALSE(fs::exists(log));
    EXPECT_FALSE(fs::exists(worktrees::task_meta_path(copy.path)));
    // The discard never deletes the branch: the agent's commits stay reachable.
    EXPECT_EQ(repo.git_ok({ "rev-parse", "nestrel/abc" }), agent_commit);
    EXPECT_EQ(undo({ copy.path }).error().message, "Nothing to undo — it was already removed");
}

// The flush takes no time argument: it commits the group although its undo window has only just
// opened.
TEST_F(Trash, TheFinalExitCommitsEverythingPending)
{
    auto copy = make_copy("abc");
    ASSERT_EQ(discard(copy), "null");
    flush_pending_trash(pending(), live_tasks());
    EXPECT_TRUE(staged_copies().empty());
}

// A shared task has no copy of its own to stage, so its group is queued directly and its undo key
// is the task id. The log shows when the task's files are deleted.
TEST_F(Trash, ASharedTasksFilesStayWhileItsUndoWindowIsOpen)
{
    tasks::LiveTask task;
    task.live = { "shared1", "p", repo.text(), repo.text(), "", "shared", "manual" };
    task.attention.status = tasks::TaskStatus::Done;
    live_tasks().insert(task);
    auto log = make_task_files("shared1");

    // Queued before the removal, so that the window is already open when remove_task deals with
    // the task's files.
    pending().queue_undo(task, unix_millis_now());
    tasks::remove_task(shell, "shared1", tasks::TaskStatus::Discarded);
    EXPECT_TRUE(fs::exists(log));

    ASSERT_TRUE(undo({ "shared1" }));
    EXPECT_TRUE(live_tasks().get("shared1"));
    EXPECT_TRUE(fs::exists(log));

    // The undo closed the first group, so the task is queued again. This time nobody undoes it,
    // and the reaper deletes the log once the window has passed.
    pending().queue_undo(task, unix_millis_now());
    tasks::remove_task(shell, "shared1", tasks::TaskStatus::Discarded);
    reap_due_trash(unix_millis_now() + undo_window_ms, pending(), live_tasks());
    EXPECT_FALSE(fs::exists(log));
}

// The same project is named once through a symbolic link and once by its real path. A pending
// check that compared the raw texts would not recognise the first copy during the second staging.
TEST_F(Trash, TwoDiscardsInOneProjectStayUndoableWhateverTheSpelling)
{
    auto first = make_copy("first");
    auto second = make_copy("second");
    // The first copy staged through another spelling of the project folder.
    auto link = m_home.path() / "project-link";
    fs::create_directory_symlink(repo.path(), link);
    ASSERT_TRUE(stage_worktree_trash(pending(), link.string(), link.string() + "/.nestrel/worktrees/first"));
    // The second staging sweeps the project's trash; the first copy is still pending.
    ASSERT_TRUE(stage_worktree_trash(pending(), repo.text(), second.path));
    EXPECT_EQ(staged_copies().size(), 2u);
    // The first key keeps the linked spelling it was staged with. Both keys go into one call, and
    // each copy returns to its real folder.
    ASSERT_TRUE(undo({ link.string() + "/.nestrel/worktrees/first", second.path }));
    EXPECT_TRUE(fs::exists(first.path));
    EXPECT_TRUE(fs::exists(second.path));
}

// Covers the two moments when a copy could look abandoned to a sweep: while staging moves it, and
// while an undo has taken its group out but not yet finished.
TEST_F(Trash, ACopyIsPendingBeforeItMovesAndWhileItsUndoRuns)
{
    auto copy = make_copy("abc");
    std::vector<bool> swept;
    // The hook runs inside the staging, between its steps, so the test sees the state another
    // thread could meet without starting one.
    worktrees::set_step_hook([&](std::string_view step) {
        if (step != "trash-reserved" && step != "trash-moved")
            return;
        // What a sweep in another thread would decide at this moment.
        auto listing = repo.git_ok({ "worktree", "list", "--porcelain" });
        // The time is set a full window ahead, so the copy's young age cannot be the reason for
        // the refusal; only the pending table can protect it.
        for (auto const& leftover : trash_leftovers(repo.text(), listing))
            swept.push_back(sweep_may_purge(leftover, unix_millis_now() + undo_window_ms, pending()));
    });
    ASSERT_TRUE(stage_worktree_trash(pending(), repo.text(), copy.path));
    // The hook refers to local variables of this test, so it is cleared before they go out of
    // scope.
    worktrees::set_step_hook({});
    EXPECT_EQ(swept, std::vector<bool> { false }) << "the moved copy is never purgeable";

    auto group = pending().take_for_undo(copy.path, unix_millis_now());
    ASSERT_TRUE(group);
    ASSERT_EQ(group->staged.size(), 1u);
    EXPECT_TRUE(pending().holds_copy_at(group->staged[0].staged));
    // Even the largest possible time does not make the group due while the undo holds it. A second
    // undo is refused as well, until requeue hands the group back.
    EXPECT_TRUE(pending().take_due(UINT64_MAX).empty()) << "an undo in progress is not committed";
    EXPECT_FALSE(pending().take_for_undo(copy.path, unix_millis_now()));
    pending().requeue(group->id);
    EXPECT_TRUE(undo({ copy.path }));
}

// The empty table offers no protection here, so the copy's age alone decides.
TEST_F(Trash, ASweepLeavesCopiesYoungerThanTheUndoWindow)
{
    auto copy = make_copy("abc");
    ASSERT_TRUE(stage_worktree_trash(pending(), repo.text(), copy.path));
    // Another running instance of the program does not know this process's pending table.
    PendingTrash other_instance;
    // The sweep receives only a time and a table, so it learns of the project folder through the
    // local_path in this record.
    write(m_home.path() / ".nestrel/ostley/projects/p1.json",
        fmt::format(R"({{"id":"p1","name":"p","repo_url":null,"local_path":"{}","deploy_target":null,"setup_commands":[],"secret_names":[],"created":0,"updated":0}})",
            repo.text()));
    sweep_trash_leftovers(unix_millis_now(), other_instance);
    EXPECT_EQ(staged_copies().size(), 1u);
    sweep_trash_leftovers(unix_millis_now() + undo_window_ms, other_instance);
    EXPECT_TRUE(staged_copies().empty());
    EXPECT_TRUE(has_branch("nestrel/abc"));
}

// The link's name has the form of a trashed session and its time, 1000, is long past. Only its
// being a link can keep the sweep from acting on it.
TEST_F(Trash, ASweepTakesNoLinkInTheSessionTrashForATrashedSession)
{
    auto sessions = m_home.path() / ".nestrel/agent/sessions";
    auto session_trash = m_home.path() / ".nestrel/ostley/trash/sessions";
    auto elsewhere = m_home.path() / "elsewhere";
    fs::create_directories(session_trash);
    fs::create_directories(elsewhere);
    write(elsewhere / "kept.json", "{}");
    fs::create_directory_symlink(elsewhere, session_trash / "1000-linked.json");

    PendingTrash nothing_pending;
    ::testing::internal::CaptureStderr();
    sweep_trash_leftovers(unix_millis_now() + undo_window_ms, nothing_pending);
    auto said = ::testing::internal::GetCapturedStderr();
    // An attempted purge would leave a message on stderr, so silence shows that the link was
    // passed over rather than tried and failed.
    EXPECT_EQ(said, "") << "the link was taken for a trashed session";
    EXPECT_TRUE(fs::is_symlink(session_trash / "1000-linked.json"));
    EXPECT_TRUE(fs::exists(elsewhere / "kept.json"));
    EXPECT_FALSE(fs::exists(sessions / "linked.json"));
}

// A link in place of the trash folder makes staging refuse. The copy and its task must stay as
// they were, and no group may remain in the table.
TEST_F(Trash, AFailedStagingChangesNothing)
{
    auto copy = make_copy("abc");
    add_task("abc", copy, tasks::TaskStatus::Done);
    fs::create_directories(repo.path() / ".nestrel");
    fs::create_directory_symlink(m_home.path(), repo.path() / ".nestrel/trash");
    auto discarded = tasks::discard_to_trash(runtime(), trash(), repo.text(), copy.path);
    ASSERT_FALSE(discarded);
    EXPECT_EQ(discarded.error().message, "the trash staging folder is not a real folder");
    EXPECT_TRUE(fs::exists(copy.path + "/pending.txt"));
    EXPECT_EQ(live_tasks().get("abc")->task.attention.revision, 3u);
    // A leftover reservation would make later sweeps and undos treat the task as pending.
    EXPECT_FALSE(pending().holds_task("abc"));
    EXPECT_EQ(undo({ copy.path }).error().message, "Nothing to undo — it was already removed");
}

// An undo must not overwrite or merge into a folder that now occupies the old path. It fails, and
// both the copy and its group stay available for another try.
TEST_F(Trash, PuttingBackOverAFolderThatCameBackFails)
{
    auto copy = make_copy("abc");
    ASSERT_TRUE(stage_worktree_trash(pending(), repo.text(), copy.path));
    fs::create_directories(copy.path);
    auto undone = undo({ copy.path });
    ASSERT_FALSE(undone);
    EXPECT_EQ(undone.error().message, copy.path + " is in use again, so the copy stays in the trash");
    EXPECT_EQ(staged_copies().size(), 1u);
    // fs::remove deletes a folder only if it is empty and throws otherwise, so this also shows
    // that the failed undo put nothing into it.
    fs::remove(copy.path);
    EXPECT_TRUE(undo({ copy.path })) << "the group went back into the table";
}

// A purge deletes the copy first and its task record second. Here the second step fails, so the
// error has to say that the first one is already done.
TEST_F(Trash, APurgeRemovesTheTaskRecordWithoutFollowingALinkAndSaysWhenItCannot)
{
    auto copy = make_copy("abc");
    write(worktrees::task_meta_path(copy.path), R"({"task_id":"abc"})");
    auto staged = stage_to_trash(repo.text(), copy.path, unix_millis_now());
    ASSERT_TRUE(staged) << staged.error().message;
    // The copies' folder is swapped for a link to a folder outside that holds a file of that name.
    TempFolder outside;
    write(outside.path() / "abc.task.json", "someone else's");
    auto copies = repo.path() / ".nestrel/worktrees";
    // The swap comes after the staging, so the record's path was valid when the entry was made and
    // leads through a link by the time of the purge.
    fs::rename(copies, repo.path() / ".nestrel/worktrees-real");
    fs::create_directory_symlink(outside.path(), copies);

    auto purged = purge_staged(*staged);
    ASSERT_FALSE(purged);
    // Only the start is compared, since the rest of the message gives the cause.
    EXPECT_THAT(purged.error().message, StartsWith("the copy was removed, but not its task record: "));
    EXPECT_EQ(read_text(outside.path() / "abc.task.json"), "someone else's");
    EXPECT_FALSE(fs::exists(staged->staged));
}
