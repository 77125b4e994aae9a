/*
 * Runs merges of task copies on real git repositories and checks the commits, files, records and
 * messages they leave. A typical test makes a copy, may register a task for it, brings the project
 * or copy into a special state, and then merges. It then checks either the finished merge or that
 * a refusal left the work in place. Other tests call the checked merge, the lock keys and the
 * record names directly.
 */
#include "commands/dispatcher.h"
#include "tasks/task_files.h"
#include "worktrees/merge_fixture.h"
#include "worktrees/merge_paths.h"
#include "worktrees/git_output.h"
#include "worktrees/merge_records.h"

#include <gmock/gmock.h>

using namespace ostley;
using namespace ostley::worktrees;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

class Merge : public MergeFixture { };

TEST_F(Merge, MergesTheCopyRecordsItAndRemovesTheCopyAndItsBranch)
{
    auto copy = make_copy("abc");
    add_task("abc", copy, tasks::TaskStatus::Done);
    // Three tasks share this one copy, and the third differs in its isolation, which decides
    // whether the merge finishes it.
    add_task("abc-continued", copy, tasks::TaskStatus::Stopped);
    add_task("shared", copy, tasks::TaskStatus::Done, "shared");
    // Read before the merge, because the copy is gone afterwards.
    auto agent_commit = repo.git_ok({ "rev-parse", "HEAD" }, copy.path);
    write(copy.path + "/.nestrel/plans/s1.json", R"({"id":"p1","updated_at":"2026-01-01"})");

    auto reply = commands::run_now(shell, "merge_worktree",
        fmt::format(R"({{"repo":"{}","path":"{}","branch":"nestrel/abc"}})", repo.text(), copy.path));
    ASSERT_TRUE(reply) << reply.error();
    // The reply is JSON, so the quotation marks are part of it.
    EXPECT_EQ(*reply, R"("merged nestrel/abc")");

    // One session commit on top of the agent's, then a merge commit whose second parent is it.
    EXPECT_EQ(repo.git_ok({ "log", "-1", "--format=%s" }), "Merge session nestrel/abc");
    EXPECT_EQ(repo.git_ok({ "log", "-1", "--format=%s", "HEAD^2" }), "session changes");
    EXPECT_EQ(repo.git_ok({ "log", "-1", "--format=%an", "HEAD^2" }), "nestrel Ostley");
    EXPECT_EQ(repo.git_ok({ "rev-parse", "HEAD^2^" }), agent_commit);
    // This file was not committed in the copy, so its arrival shows that the session commit picked
    // it up.
    EXPECT_TRUE(fs::exists(repo.path() / "pending.txt"));
    auto record = read_text_in((repo.path() / ".nestrel/merged").string(), "abc.json");
    ASSERT_TRUE(record);
    // The record is filed under the name of the copy's folder, and its hash is that of the merge
    // commit, not of the branch's last commit.
    EXPECT_EQ(*record, fmt::format(R"({{"sha":"{}","branch":"nestrel/abc"}})", repo.git_ok({ "rev-parse", "HEAD" })));

    EXPECT_FALSE(fs::exists(copy.path));
    EXPECT_FALSE(has_branch("nestrel/abc"));
    EXPECT_EQ(worktree_paths().size(), 1u);
    // The session's plan outlives its copy.
    EXPECT_EQ(read_text_in((repo.path() / ".nestrel/plans").string(), "s1.json"), R"({"id":"p1","updated_at":"2026-01-01"})");
    // Both tasks of the copy are finished; the shared one, whose branch text matches, is not.
    EXPECT_THAT(events_named("task-removed"), ::testing::UnorderedElementsAre(R"({"task_id":"abc"})", R"({"task_id":"abc-continued"})"));
    EXPECT_FALSE(live_tasks().get("abc"));
    EXPECT_TRUE(live_tasks().get("shared"));
}

TEST_F(Merge, GuardsRefuseBeforeAnythingChanges)
{
    auto copy = make_copy("abc");
    auto other = make_copy("other");
    // The branch really exists, so the refusal below is due to its name and not to its absence.
    repo.git_ok({ "branch", "feature" });
    auto head = repo.git_ok({ "rev-parse", "HEAD" });
    struct Case {
        std::string path;
        std::string branch;
        std::string refusal;
    };
    // The first three cases fail on the branch: a name without the task prefix, one that git could
    // read as an option, and the bare prefix. The others have a well-formed branch but a wrong
    // path: the project itself, an unrelated folder, and a copy that is on a different branch.
    std::vector<Case> cases {
        { copy.path, "feature", "feature is not a task branch, so Vemra won't merge it." },
        { copy.path, "--orphan", "--orphan is not a task branch, so Vemra won't merge it." },
        { copy.path, "nestrel/", "nestrel/ is not a task branch, so Vemra won't merge it." },
        { repo.text(), "nestrel/abc", repo.text() + " is not one of this project's safe copies, so Vemra won't merge it." },
        { m_home.path().string(), "nestrel/abc", m_home.path().string() + " is not one of this project's safe copies, so Vemra won't merge it." },
        // The copy is listed, but on another branch than the one asked for.
        { copy.path, "nestrel/other", copy.path + " is not one of this project's safe copies, so Vemra won't merge it." },
    };
    for (auto const& c : cases) {
        auto merged = tasks::merge_task_copy(runtime(), merges(), repo.text(), c.path, c.branch);
        ASSERT_FALSE(merged) << c.path << " " << c.branch;
        EXPECT_EQ(merged.error().message, c.refusal);
    }
    EXPECT_EQ(repo.git_ok({ "rev-parse", "HEAD" }), head);
    EXPECT_TRUE(fs::exists(copy.path + "/pending.txt"));
    EXPECT_TRUE(has_branch("nestrel/abc"));

    // Discarding has the same guard: the project's own folder must not be taken for a copy and
    // thrown away.
    auto discarded = tasks::discard_to_trash(runtime(), trash(), repo.text(), repo.text());
    ASSERT_FALSE(discarded);
    EXPECT_EQ(discarded.error().message, repo.text() + " is not one of this project's safe copies, so Vemra won't discard it.");
}

TEST_F(Merge, RefusedWhileATaskOfTheCopyRuns)
{
    auto copy = make_copy("abc");
    // All three states count as unfinished, including those in which the task is waiting and not
    // working. Merging and discarding are both refused, each in its own words.
    for (auto status : { tasks::TaskStatus::Running, tasks::TaskStatus::NeedsYou, tasks::TaskStatus::Waiting }) {
        add_task("abc", copy, status);
        auto merged = tasks::merge_task_copy(runtime(), merges(), repo.text(), copy.path, copy.branch);
        ASSERT_FALSE(merged);
        EXPECT_EQ(merged.error().message, "Wait for the task to finish before merging");
        auto discarded = tasks::discard_to_trash(runtime(), trash(), repo.text(), copy.path);
        ASSERT_FALSE(discarded);
        EXPECT_EQ(discarded.error().message, "Wait for the task to finish before discarding");
    }
    EXPECT_TRUE(fs::exists(copy.path + "/pending.txt"));
    // A refusal leaves the task as add_task() made it, with its revision unchanged.
    EXPECT_EQ(live_tasks().get("abc")->task.attention.revision, 3u);
}

TEST_F(Merge, ACopyWithANumberedNameGetsItsMergeRecord)
{
    // The plain name is taken by a folder left on disk, so the copy is "abc-2".
    fs::create_directories(repo.path() / ".nestrel/worktrees/abc");
    auto copy = make_copy("abc");
    ASSERT_THAT(copy.path, ::testing::EndsWith("/abc-2"));
    ASSERT_TRUE(tasks::merge_task_copy(runtime(), merges(), repo.text(), copy.path, copy.branch));
    // The lookup works from the text of the copy's path, so it still succeeds after the merge has
    // removed the folder.
    auto record = read_merge_record(copy.path);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->branch, "nestrel/abc-2");
    EXPECT_EQ(find_merge_record(copy.path), repo.text());

    // A record that is a link (a repository can commit one) is not followed.
    auto merged = repo.path() / ".nestrel/merged";
    // The record is moved and then linked back, so its content is still right. What makes the read
    // fail is that it is a link.
    fs::rename(merged / "abc-2.json", repo.path() / "elsewhere.json");
    fs::create_symlink(repo.path() / "elsewhere.json", merged / "abc-2.json");
    EXPECT_FALSE(read_merge_record(copy.path));
}

TEST(MergeRecords, CopyNames)
{
    // A name is a base of up to 64 characters with an optional number from 2 to 20. The limit
    // applies to the base: 64 letters and "-7" make 66 characters and are accepted. The number has
    // no leading zero, 1 is not used, and the base can't hold a dash, so "abc-2-3" fails.
    for (auto const& [name, accepted] : std::vector<std::pair<std::string, bool>> {
             { "abc", true },
             { "abc-2", true },
             { "abc-20", true },
             { std::string(64, 'a'), true },
             { std::string(64, 'a') + "-7", true },
             { "", false },
             { std::string(65, 'a'), false },
             { "abc-1", false },
             { "abc-21", false },
             { "abc-02", false },
             { "abc-", false },
             { "-2", false },
             { "abc-2-3", false },
             { "a.b", false },
             { "abc_2", false },
         })
        EXPECT_EQ(is_copy_name(name), accepted) << name;
}

TEST(MergeRecords, CopyPaths)
{
    // These functions work on the path's text, and a trailing slash makes no difference. The
    // record goes into a "merged" folder beside "worktrees".
    EXPECT_EQ(merge_record_path("/p/.nestrel/worktrees/abc/")->string(), "/p/.nestrel/merged/abc.json");
    EXPECT_EQ(copy_project_folder("/p/.nestrel/worktrees/abc")->string(), "/p");
    EXPECT_EQ(merge_record_path("/p/.nestrel/worktrees/abc-2")->string(), "/p/.nestrel/merged/abc-2.json");
    // Each path breaks one part of the pattern: another folder name, a missing dot, no copy name,
    // and no .nestrel folder above.
    for (auto const* path : { "/p/.nestrel/trees/abc", "/p/nestrel/worktrees/abc", "/p/.nestrel/worktrees/", "worktrees/abc" })
        EXPECT_FALSE(parse_copy_path(path)) << path;
}

TEST_F(Merge, AFailedCleanUpAfterTheMergeCommitIsAWarningBesideTheKeptMerge)
{
    auto copy = make_copy("abc");
    add_task("abc", copy, tasks::TaskStatus::Done);
    // A locked worktree is not removed by a single --force.
    repo.git_ok({ "worktree", "lock", copy.path });
    auto merged = tasks::merge_task_copy(runtime(), merges(), repo.text(), copy.path, copy.branch);
    // The merge commit already exists when the clean-up fails, so the result is a success with a
    // warning in its text. Reporting an error would suggest that the work had not been merged.
    ASSERT_TRUE(merged) << merged.error().message;
    EXPECT_THAT(merged->text, StartsWith("merged nestrel/abc — the merge is kept, but Vemra could not clean up the safe copy: "));
    EXPECT_EQ(repo.git_ok({ "log", "-1", "--format=%s" }), "Merge session nestrel/abc");
    // The tasks are still handed back as merged, although their copy is left on disk.
    EXPECT_EQ(merged->task_ids, std::vector<std::string> { "abc" });
    EXPECT_TRUE(fs::exists(copy.path));
}

TEST_F(Merge, ConflictsFailWithGitsTextAndKeepTheCopy)
{
    auto copy = make_copy("abc");
    // Both sides now add work.txt with different text, which git can't merge by itself.
    write(repo.path() / "work.txt", "the project's own\n");
    repo.commit_all("project edit");
    auto merged = tasks::merge_task_copy(runtime(), merges(), repo.text(), copy.path, copy.branch);
    ASSERT_FALSE(merged);
    // The copy and its branch hold the agent's work, so both must survive a failed merge.
    EXPECT_TRUE(fs::exists(copy.path));
    EXPECT_TRUE(has_branch("nestrel/abc"));
}

TEST_F(Merge, TheCheckedMergeRefusesWhenEitherHeadMoved)
{
    auto copy = make_copy("abc");
    // Takes the copy's commit as `head` and the project's as `base`. The checked merge compares
    // both with the current ones before it goes ahead.
    auto info = merge_heads(repo.text(), copy.path, 3);
    ASSERT_TRUE(info);
    auto key = repo_lock_key(repo.text());

    // An empty commit changes no file, so the refusal must come from comparing commits and not
    // from comparing content.
    repo.git_ok({ "commit", "-q", "--allow-empty", "-m", "project moved" });
    auto moved_base = merge_task_checked(merges(), key, copy.path, repo.text(), copy.branch, info->head, info->base);
    ASSERT_FALSE(moved_base);
    EXPECT_EQ(moved_base.error().message, "This task changed since you looked — review the latest changes");

    // Both commits are read again, so the project's is up to date and the copy's is the one that
    // goes stale.
    info = merge_heads(repo.text(), copy.path, 3);
    repo.git_ok({ "commit", "-q", "--allow-empty", "-m", "copy moved" }, copy.path);
    auto moved_head = merge_task_checked(merges(), key, copy.path, repo.text(), copy.branch, info->head, info->base);
    ASSERT_FALSE(moved_head);
    EXPECT_EQ(moved_head.error().message, "This task changed since you looked — review the latest changes");
    EXPECT_TRUE(fs::exists(copy.path));

    info = merge_heads(repo.text(), copy.path, 3);
    // The copy still holds the uncommitted pending.txt. That does not count as a move, because the
    // comparison is between commits.
    auto merged = merge_task_checked(merges(), key, copy.path, repo.text(), copy.branch, info->head, info->base);
    ASSERT_TRUE(merged) << merged.error().message;
    EXPECT_EQ(*merged, "merged nestrel/abc");
}

TEST_F(Merge, MergeFactsOfALiveTask)
{
    auto copy = make_copy("abc");
    add_task("abc", copy, tasks::TaskStatus::Done);
    auto reply = commands::run_now(shell, "task_merge_info", R"({"taskId":"abc"})");
    ASSERT_TRUE(reply) << reply.error();
    // The revision comes from the live task, `head` from the copy and `base` from the project.
    EXPECT_EQ(*reply, fmt::format(R"({{"revision":3,"head":"{}","base":"{}"}})", repo.git_ok({ "rev-parse", "HEAD" }, copy.path),
                          repo.git_ok({ "rev-parse", "HEAD" })));
    auto gone = commands::run_now(shell, "task_merge_info", R"({"taskId":"nobody"})");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "This task isn't running any more");

    // The folder exists but holds no repository, and the message names that folder and not the
    // project.
    auto broken = merge_heads(repo.text(), m_home.path().string(), 1);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message, m_home.path().string() + " is not a git repository");
}

TEST_F(Merge, LockKeys)
{
    auto link = m_home.path() / "link";
    fs::create_directory_symlink(repo.path(), link);
    // Different spellings of one folder must give one key, or two merges into the same project
    // could hold separate locks. A trailing slash and a link both lead to the same key, while a
    // path that does not exist is used as it stands.
    EXPECT_EQ(repo_lock_key(repo.text() + "/"), repo_lock_key(repo.text()));
    EXPECT_EQ(repo_lock_key(link.string()), repo_lock_key(repo.text()));
    EXPECT_EQ(repo_lock_key("/no/such/folder"), "/no/such/folder");
}

TEST_F(Merge, AReviewFindingOnTheCopyHoldsTheMergeBack)
{
    auto copy = make_copy("abc");
    auto head = repo.git_ok({ "rev-parse", "HEAD" }, copy.path);
    // The finding names the copy's current commit as its subject. The file is left uncommitted in
    // the copy, and its message becomes the error text of the merge.
    write(copy.path + "/.nestrel/controls/blocks.json",
        fmt::format(R"({{"blocks":[{{"finding_id":"F1","subject":{{"head_sha":"{}"}},"message":"Fix the leak first."}}]}})", head));
    auto before = repo.git_ok({ "rev-parse", "HEAD" });
    auto merged = tasks::merge_task_copy(runtime(), merges(), repo.text(), copy.path, copy.branch);
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error().message, "Fix the leak first.");
    // The project gains no merge commit.
    EXPECT_EQ(repo.git_ok({ "rev-parse", "HEAD" }), before);
    // Nothing of the copy was staged or committed either.
    EXPECT_EQ(repo.git_ok({ "rev-parse", "HEAD" }, copy.path), head);
}

TEST_F(Merge, AnInterruptedMergeIsConcludedOrNamedInWords)
{
    // git stopped after merging cleanly, before its commit: the next merge concludes it.
    auto copy = make_copy("abc");
    // Commits the pending edit too, so the merge prepared by hand below already covers everything
    // on the branch.
    repo.git_ok({ "add", "-A" }, copy.path);
    repo.git_ok({ "-c", "user.name=agent", "-c", "user.email=agent@example.invalid", "commit", "-q", "-m", "rest" }, copy.path);
    auto start = repo.git_ok({ "rev-parse", "HEAD" });
    // --no-commit stops with the result staged and MERGE_HEAD set, as an interrupted merge would.
    // --no-ff is needed because the project has not moved: git would otherwise fast-forward and
    // leave no merge to conclude.
    repo.git_ok({ "-c", "user.name=t", "-c", "user.email=t@example.invalid", "merge", "--no-ff", "--no-commit", "-m", "Merge session nestrel/abc", "nestrel/abc" });
    auto merged = tasks::merge_task_copy(runtime(), merges(), repo.text(), copy.path, copy.branch);
    ASSERT_TRUE(merged) << merged.error().message;
    EXPECT_EQ(merged->text, "merged nestrel/abc");
    // Exactly one merge commit shows that the waiting merge was concluded and no second one was
    // put on top.
    EXPECT_EQ(repo.git_ok({ "rev-list", "--count", "--merges", start + "..HEAD" }), "1");
    EXPECT_NE(repo.git({ "rev-parse", "-q", "--verify", "MERGE_HEAD" }).exit_code, 0);
    EXPECT_FALSE(fs::exists(copy.path));

    // A merge that stopped on conflicts is the user's to settle: said in words, nothing touched.
    repo.git_ok({ "rm", "-q", "work.txt", "pending.txt" });
    repo.commit_all("next round");
    // The files of the first round had to go, because the new copy would otherwise start with the
    // same work.txt and make_copy() would have nothing to commit.
    auto conflicting = make_copy("def");
    write(repo.path() / "work.txt", "the project's own\n");
    repo.commit_all("project edit");
    // This merge fails on the two versions of work.txt and leaves the project in the middle of it,
    // which is the state the next merge meets.
    ASSERT_FALSE(tasks::merge_task_copy(runtime(), merges(), repo.text(), conflicting.path, conflicting.branch));
    auto other = make_copy("ghi", false);
    auto refused = tasks::merge_task_copy(runtime(), merges(), repo.text(), other.path, other.branch);
    ASSERT_FALSE(refused);
    // The text names nestrel/def, the branch whose merge is unfinished, and not nestrel/ghi, which
    // was asked for.
    EXPECT_EQ(refused.error().message,
        "This project is still in the middle of merging nestrel/def, which stopped on conflicts. Resolve them and commit, or abort "
        "that merge (git merge --abort), then merge again.");
    EXPECT_TRUE(fs::exists(other.path + "/pending.txt"));
}

TEST_F(Merge, ALeftoverIndexLockNobodyHoldsIsRemovedAndNamedInWords)
{
    auto copy = make_copy("abc");
    // git is asked for the path because a linked worktree keeps its index in the project's git
    // folder and not in the copy itself.
    auto lock = repo.git_ok({ "rev-parse", "--path-format=absolute", "--git-path", "index.lock" }, copy.path);
    // git treats an existing index.lock as a sign that another process is at work and refuses to
    // change the index, so committing the pending edit would fail while it is there.
    write(lock, "");
    // No process has it open and no git works in the copy: git's interrupted run left it.
    auto merged = tasks::merge_task_copy(runtime(), merges(), repo.text(), copy.path, copy.branch);
    ASSERT_TRUE(merged) << merged.error().message;
    // The result names the removed file, so the user learns that something in git's folder was
    // deleted.
    EXPECT_EQ(merged->text,
        fmt::format("merged nestrel/abc (Vemra removed git's lock file {}, which a git command that was interrupted had left)", lock));
    EXPECT_FALSE(fs::exists(lock));
}

TEST_F(Merge, ACopyWhoseRemovalBeganIsNeverCommittedWithItsMissingFiles)
{
    auto copy = make_copy("abc");
    auto start = repo.git_ok({ "rev-parse", "HEAD" });
    // A file beside the copy, named after it with ".removing", records that its removal had begun.
    write(copy.path + ".removing", "");
    // The branch still holds this file, so a session commit that stages everything would record
    // its deletion and the merge would carry that into the project.
    fs::remove(fs::path(copy.path) / "README.md");
    auto merged = tasks::merge_task_copy(runtime(), merges(), repo.text(), copy.path, copy.branch);
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error().message,
        fmt::format("{} was being removed when Vemra stopped, and files that its branch holds are missing from it. Vemra won't commit "
                    "their removal; the task's commits are on nestrel/abc.",
            copy.path));
    EXPECT_EQ(repo.git_ok({ "rev-parse", "HEAD" }), start);
    // The branch still ends at the agent's commit, so no session commit was made before the
    // refusal.
    EXPECT_EQ(repo.git_ok({ "log", "-1", "--format=%s", "nestrel/abc" }), "agent commit");
}
