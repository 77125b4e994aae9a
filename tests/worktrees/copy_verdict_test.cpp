/*
 * Drives the `record_worktree_tests` and `merged_copy` commands through `commands::run_now` with
 * JSON arguments, then checks the reply text and, for verdicts, the task record left on disk. The
 * verdict tests share a fixture whose project counts as known only through a list of roots that a
 * test can swap midway. The last test needs no such list and works from a repository where a task
 * copy has been merged.
 */
#include "commands/dispatcher.h"
#include "json/json.h"
#include "support/app_shell.h"
#include "support/git_repo.h"
#include "support/merged_copy.h"
#include "support/temp_folder.h"
#include "worktrees/copy_verdict.h"
#include "worktrees/task_meta.h"
#include "worktrees/upper_links.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace ostley;
using namespace ostley::worktrees;
using ostley::testing::GitRepo;

namespace {

namespace fs = std::filesystem;

// A project with the copy folder `.nestrel/worktrees/abc` and its task record beside it, known to
// the commands through the links a test sets.
class CopyVerdictTest : public ::testing::Test {
protected:
    // The callback captures `this` and returns `roots` afresh at each call, so a test can replace
    // the list after the links have been handed to the shell. The project stands second in the
    // list, so a match on the first root alone would not find it.
    CopyVerdictTest()
    {
        fs::create_directories(copy() / "src");
        // The stamp 100 is far below any real clock time, so a later `updated` above 100 shows
        // that the command wrote a new one.
        EXPECT_TRUE(store_task_meta(copy(), TaskMeta { "abc", "fix the login", "done", std::nullopt, 100 }));
        links->known_task_roots = [this] { return roots; };
        EXPECT_TRUE(shell.state().manage(links, "worktrees::UpperLinks"));
        roots = { "/elsewhere", repo.text() };
    }

    fs::path copy() const { return repo.path() / ".nestrel/worktrees/abc"; }

    // Folds success and failure into one string: a good reply stays as its JSON text, a failed one
    // gets the prefix "error: ". Tests can then compare either outcome with a single equality.
    std::string record(std::string const& path, bool passed)
    {
        auto reply = commands::run_now(shell, "record_worktree_tests",
            json::write_compact(json::Value(json::Object { { "path", path }, { "passed", passed } })));
        return reply ? *reply : "error: " + reply.error();
    }

    GitRepo repo;
    // Declared before `links` and `shell`, and so destroyed after them, which keeps the list alive
    // as long as those members that can reach it through the callback.
    std::vector<std::string> roots;
    std::shared_ptr<UpperLinks> links { std::make_shared<UpperLinks>() };
    TableShell shell;
};

}

TEST_F(CopyVerdictTest, TheVerdictLandsInTheCopysTaskRecord)
{
    EXPECT_EQ(record(copy().string(), true), "null");
    auto meta = read_task_meta(copy());
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->tests_passed, true);
    EXPECT_GT(meta->updated, 100u);
    auto first = meta->updated;

    // "failed" after "validated": only the verdict and the time change.
    EXPECT_EQ(record(copy().string() + "/", false), "null");
    meta = read_task_meta(copy());
    EXPECT_EQ(meta->tests_passed, false);
    // Not strictly greater, because two writes in quick succession may get the same time.
    EXPECT_GE(meta->updated, first);
    EXPECT_EQ(meta->status, "done");
    EXPECT_EQ(meta->prompt, "fix the login");

    // A copy reached through a link counts by its canonical form.
    TempFolder places;
    // The link lies outside the project and its own path has no `.nestrel/worktrees` part, so only
    // resolving it can lead to the copy.
    fs::create_symlink(copy(), places.path() / "copy-link");
    EXPECT_EQ(record((places.path() / "copy-link").string(), true), "null");
    EXPECT_EQ(read_task_meta(copy())->tests_passed, true);
}

TEST_F(CopyVerdictTest, OnlyCopiesOfTheUsersOwnProjects)
{
    fs::create_directories(repo.path() / ".nestrel/other/abc");
    TempFolder stranger;
    fs::create_directories(stranger.path() / ".nestrel/worktrees/abc");
    // Each path misses by one condition: inside the copy, the project itself, the parent of the
    // copies, a sibling folder, the right layout under an unlisted project, a copy that does not
    // exist, a relative path, and the file system root.
    for (auto const& path : { (copy() / "src").string(), repo.text(), (repo.path() / ".nestrel/worktrees").string(),
             (repo.path() / ".nestrel/other/abc").string(), (stranger.path() / ".nestrel/worktrees/abc").string(),
             (repo.path() / ".nestrel/worktrees/missing").string(), std::string("relative/.nestrel/worktrees/abc"), std::string("/") })
        EXPECT_EQ(record(path, true), "error: not a Ostley worktree: " + path) << path;
    // The verdict is still unset, so none of the refused calls wrote to the real copy's record.
    EXPECT_EQ(read_task_meta(copy())->tests_passed, std::nullopt);

    // The project counts only while it is one of the known roots.
    roots = { copy().string(), "/no/such/root" };
    // Listing the copy itself as a root does not stand in for listing its project.
    EXPECT_EQ(record(copy().string(), true), "error: not a Ostley worktree: " + copy().string());
}

TEST_F(CopyVerdictTest, AMissingTaskRecordIsNotCreated)
{
    // The record is a sibling of the copy folder, `abc.task.json` next to `abc`. The folder itself
    // stays, so the path is still accepted and the call fails later, at the record.
    fs::remove(fs::path(copy().string() + ".task.json"));
    EXPECT_EQ(record(copy().string(), true), "error: no task record for this worktree");
    EXPECT_FALSE(fs::exists(copy().string() + ".task.json"));
    EXPECT_TRUE(record(copy().string(), true).starts_with("error"));
    // The path "x" is no worktree either, yet the error names `passed`: arguments are checked for
    // completeness before the path is judged.
    EXPECT_TRUE(commands::run_now(shell, "record_worktree_tests", R"({"path":"x"})").error().starts_with("invalid args `passed`"));
}

TEST(MergedCopy, TheMergeRecordOfAMergedCopyOrNull)
{
    GitRepo repo;
    TableShell shell;
    auto merged = [&](std::string const& path) {
        auto reply = commands::run_now(shell, "merged_copy", json::write_compact(json::Value(json::Object { { "path", path } })));
        return reply ? *reply : "error: " + reply.error();
    };
    auto copy = repo.text() + "/.nestrel/worktrees/abc";
    // Before the merge there is no record for this path, and that is answered with null, not with
    // an error.
    EXPECT_EQ(merged(copy), "null");
    auto sha = ostley::testing::merge_task_copy(repo, [&] { repo.write("work.txt", "done\n"); });
    // Doubled braces are `fmt` escapes for literal ones, so the expected text is a plain JSON
    // object with `sha` first and `branch` second.
    EXPECT_EQ(merged(copy), fmt::format(R"({{"sha":"{}","branch":"nestrel/abc"}})", sha));
    EXPECT_EQ(merged(copy + "/"), fmt::format(R"({{"sha":"{}","branch":"nestrel/abc"}})", sha));
    EXPECT_EQ(merged(repo.text()), "null");
    EXPECT_EQ(merged(repo.text() + "/.nestrel/worktrees/other"), "null");

    // A record whose commit is not a merge is not believed.
    repo.write(".nestrel/merged/abc.json", fmt::format(R"({{"sha":"{}","branch":"nestrel/abc"}})", repo.git_ok({ "rev-parse", "HEAD~1" })));
    // `HEAD~1` names a commit that does exist, so the null comes from what the commit is and not
    // from a failed lookup.
    EXPECT_EQ(merged(copy), "null");
    EXPECT_EQ(merged("not a path"), "null");
}
