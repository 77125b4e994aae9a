#include "commands/dispatcher.h"
#include "json/record.h"
#include "json/writer.h"
#include "worktrees/merge_fixture.h"
#include "worktrees/worktree_list.h"
#include "worktrees/wt_summary.h"

#include <gmock/gmock.h>

using namespace ostley;
using namespace ostley::worktrees;
namespace fs = std::filesystem;

TEST(WorktreeList, PorcelainBlocks)
{
    auto listing = "worktree /p\nHEAD 1111\nbranch refs/heads/main\n\n"
                   "worktree /p/.nestrel/worktrees/abc\nHEAD 2222\nbranch refs/heads/nestrel/abc\n\n"
                   "worktree /p/.nestrel/worktrees/det\nHEAD 3333\ndetached\n\n"
                   "worktree /p/.nestrel/worktrees/own\nHEAD 4444\nbranch refs/heads/feature\n\n"
                   "worktree /p/.nestrel/trash/5-old\nHEAD 5555\nbranch refs/heads/nestrel/old\nlocked\n\n"
                   "worktree C:\\p\\.nestrel\\trash\\6-win\r\nbranch refs/heads/nestrel/win\r\n";
    auto copies = parse_nestrel_worktrees(listing);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].path, "/p/.nestrel/worktrees/abc");
    EXPECT_EQ(copies[0].branch, "nestrel/abc");
}

TEST(WorktreeList, NumstatLines)
{
    struct Case {
        std::string line;
        std::optional<std::tuple<std::uint64_t, std::uint64_t, std::string>> expected;
    };
    std::vector<Case> cases {
        { "12\t3\tsrc/notes.txt", std::tuple { 12u, 3u, "src/notes.txt" } },
        { "-\t-\timg.png", std::tuple { 0u, 0u, "img.png" } },
        { "+7\t0\ta\tb", std::tuple { 7u, 0u, "a\tb" } },
        { "1\tx", std::nullopt },
    };
    for (auto const& c : cases) {
        auto parsed = parse_numstat_line(c.line);
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.line;
        if (parsed) {
            EXPECT_EQ(std::tuple(parsed->added, parsed->deleted, parsed->path), *c.expected) << c.line;
        }
    }
}

TEST(WorktreeList, TestPaths)
{
    for (auto const* path : { "src/__tests__/a.js", "e2e/login.ts", "test_db.py", "db_test.go", "app.spec.ts", "Widget.test.tsx", "Tests/Run.cs" })
        EXPECT_TRUE(is_test_path(path)) << path;
    for (auto const* path : { "tests.py", "attest.py", "src/main.rs" })
        EXPECT_FALSE(is_test_path(path)) << path;
}

class Summaries : public MergeFixture { };

TEST_F(Summaries, WhatACopyHolds)
{
    EXPECT_EQ(*commands::run_now(shell, "worktree_summaries", fmt::format(R"({{"repo":"{}"}})", repo.text())), "[]");
    auto copy = make_copy("abc");
    write(copy.path + "/three.txt", "a\nb\nc");
    write(copy.path + "/blob.bin", std::string("\0\1\2", 3));

    auto summaries = worktree_summaries_of(repo.text());
    ASSERT_EQ(summaries.size(), 1u);
    auto const& s = summaries[0];
    EXPECT_EQ(s.path, copy.path);
    EXPECT_EQ(s.branch, "nestrel/abc");
    EXPECT_EQ(s.task_id, std::nullopt);
    EXPECT_EQ(s.status, "unknown");
    EXPECT_EQ(s.base, "main");
    // work.txt (committed), then the untracked pending.txt, three.txt and the binary blob.bin.
    EXPECT_EQ(s.files_changed, 4u);
    EXPECT_EQ(s.insertions, 1u + 1u + 3u);
    EXPECT_TRUE(s.dirty);
    EXPECT_FALSE(s.conflicts);
    ASSERT_EQ(s.commits.size(), 1u);
    EXPECT_EQ(s.commits[0].subject, "agent commit");
    EXPECT_GT(s.last_activity, 0);

    auto listed = commands::run_now(shell, "list_worktrees", fmt::format(R"({{"repo":"{}"}})", repo.text()));
    EXPECT_EQ(*listed, fmt::format(R"([{{"path":"{}","branch":"nestrel/abc"}}])", copy.path));
    EXPECT_EQ(*commands::run_now(shell, "list_worktrees", fmt::format(R"({{"repo":"{}"}})", m_home.path().string())), "[]");
}

TEST_F(Summaries, ACopyWithoutSharedHistoryHasOnlyDefaults)
{
    auto copy = make_copy("abc");
    repo.git_ok({ "checkout", "-q", "--orphan", "lonely" }, copy.path);
    repo.git_ok({ "commit", "-q", "-m", "unrelated" }, copy.path);
    auto s = worktree_summary(repo.text(), copy.path, "lonely");
    EXPECT_EQ(s.files_changed, 0u);
    EXPECT_TRUE(s.commits.empty());
    EXPECT_EQ(s.last_activity, 0);
    EXPECT_FALSE(s.dirty);
    EXPECT_EQ(worktree_summary(repo.text(), copy.path, "--all").commits.size(), 0u);
}

// The list reads the project's refs once and skips the runs whose answer those refs already give;
// each copy must read exactly as it does when it is asked about alone, which asks git everything.
TEST_F(Summaries, TheListReadsEveryCopyAsItReadsAlone)
{
    auto fresh = make_copy("fresh", false);
    auto ahead = make_copy("ahead");
    auto clash = make_copy("clash", false);
    write(clash.path + "/README.md", "the copy's own words\n");
    repo.git_ok({ "commit", "-q", "-am", "copy edit" }, clash.path);
    auto shadowed = make_copy("shadowed");
    repo.git_ok({ "tag", "nestrel/shadowed", "HEAD" });
    repo.write("README.md", "the project's own words\n");
    repo.commit_all("project edit");
    auto onward = make_copy("onward");
    auto late = make_copy("late", false);

    auto listed = worktree_summaries_of(repo.text());
    ASSERT_EQ(listed.size(), 6u);
    std::map<std::string, std::string> alone;
    for (auto const& copy : { fresh, ahead, clash, shadowed, onward, late })
        alone[copy.path] = json::write_compact(json::to_value(worktree_summary(repo.text(), copy.path, copy.branch)));
    for (auto const& summary : listed)
        EXPECT_EQ(json::write_compact(json::to_value(summary)), alone[summary.path]) << summary.branch;

    auto by_branch = [&](std::string const& branch) {
        return *std::ranges::find(listed, branch, &WorktreeSummary::branch);
    };
    EXPECT_TRUE(by_branch("nestrel/clash").conflicts);
    EXPECT_FALSE(by_branch("nestrel/ahead").conflicts);
    EXPECT_EQ(by_branch("nestrel/ahead").commits.size(), 1u);
    EXPECT_FALSE(by_branch("nestrel/onward").conflicts);
    EXPECT_EQ(by_branch("nestrel/onward").commits.size(), 1u);
    EXPECT_TRUE(by_branch("nestrel/fresh").commits.empty());
    EXPECT_EQ(by_branch("nestrel/late").files_changed, 1u);
    // Git reads the name as the tag, which is where the project was when the copy was made.
    EXPECT_TRUE(by_branch("nestrel/shadowed").commits.empty());
}

// Every kind of copy the list can meet, each read once by the list and once alone: the list's
// shortcuts (one log for all branches, a diff skipped at the merge base, a conflict probe skipped
// when the two sides touch nothing in common) must each give what git gives the copy alone.
TEST_F(Summaries, EveryKindOfCopyReadsInTheListAsAlone)
{
    repo.write("docs/guide.txt", "how to\n");
    repo.commit_all("docs");
    auto commit_in = [&](WorktreeRef const& copy, std::string const& message) {
        repo.git_ok({ "add", "-A" }, copy.path);
        repo.git_ok({ "-c", "user.name=agent", "-c", "user.email=agent@example.invalid", "commit", "-q", "-m", message }, copy.path);
    };
    auto clean = make_copy("clean", false);
    fs::remove(clean.path + "/pending.txt");
    auto tracked = make_copy("tracked", false);
    fs::remove(tracked.path + "/pending.txt");
    write(tracked.path + "/README.md", "edited, not committed\n");
    auto renamed = make_copy("renamed", false);
    repo.git_ok({ "mv", "README.md", "READ.md" }, renamed.path);
    write(renamed.path + "/new/deep/file.txt", "one\ntwo\n");
    auto behind = make_copy("behind", false);
    auto diverged = make_copy("diverged");
    // The project renames docs/ and adds a file there; the copy's new docs/ file follows the rename
    // into the project's one: a conflict no path of the two sides shares.
    auto follows = make_copy("follows", false);
    write(follows.path + "/docs/new.txt", "the copy's\n");
    commit_in(follows, "copy adds a doc");
    // The project adds a file where the copy adds a folder.
    auto folder = make_copy("folder", false);
    write(folder.path + "/notes/today.txt", "a folder here\n");
    commit_in(folder, "copy adds notes/");
    auto merged = make_copy("merged");
    repo.git_ok({ "checkout", "-q", "-b", "side-of-merged" }, merged.path);
    write(merged.path + "/side.txt", "side\n");
    commit_in(merged, "side");
    repo.git_ok({ "checkout", "-q", merged.branch }, merged.path);
    write(merged.path + "/more.txt", "more\n");
    commit_in(merged, "more");
    repo.git_ok({ "-c", "user.name=agent", "-c", "user.email=agent@example.invalid", "merge", "-q", "--no-ff", "-m", "merge", "side-of-merged" }, merged.path);
    auto gone = make_copy("gone");
    auto detached = make_copy("detached", false);
    repo.git_ok({ "checkout", "-q", "--detach" }, detached.path);
    fs::remove_all(gone.path);
    // A commit of its own and then an edit of the file it committed: the copy differs from its
    // merge base by more than its branch holds.
    auto edited = make_copy("edited");
    write(edited.path + "/work.txt", "agent work, edited\nand longer\n");
    // A second copy whose branch stands at the commit of another's.
    auto twin = make_copy("twin", false);
    repo.git_ok({ "reset", "-q", "--hard", diverged.branch }, twin.path);
    // Commits of their own whose numstats add up to the branch's diff only when each path changed
    // in one of them: a file grown and then cut back, a file added and then removed, one commit to
    // each of two files, a binary file, and a test file whose name git quotes unless asked for -z.
    auto bare_copy = [&](std::string const& name) {
        auto copy = make_copy(name, false);
        fs::remove(copy.path + "/pending.txt");
        return copy;
    };
    auto commit_file = [&](WorktreeRef const& copy, std::string const& path, std::string const& text, std::string const& message) {
        write(copy.path + "/" + path, text);
        commit_in(copy, message);
    };
    std::string const naive = "tests/na\xc3\xafve.txt";
    auto twice = bare_copy("twice");
    commit_file(twice, "grown.txt", "one\ntwo\nthree\n", "grow");
    write(twice.path + "/passing.txt", "here a while\n");
    commit_file(twice, "grown.txt", "one\n", "cut back");
    fs::remove(twice.path + "/passing.txt");
    commit_in(twice, "gone again");
    auto apart = bare_copy("apart");
    commit_file(apart, "first.txt", "a\nb\n", "first");
    write(apart.path + "/second.bin", std::string("\0\1\2", 3));
    commit_file(apart, "tests/second_test.txt", "c\n", "second");
    auto quoted = bare_copy("quoted");
    commit_file(quoted, naive, "d\n", "a name past ASCII");
    commit_file(quoted, naive, "d\ne\n", "the same file again");
    // The same name changed in the copy and not committed.
    auto accented = bare_copy("accented");
    commit_file(accented, naive, "f\n", "a name past ASCII");
    write(accented.path + "/" + naive, "f\ng\n");

    repo.git_ok({ "mv", "docs", "manual" });
    repo.write("manual/new.txt", "the project's\n");
    repo.write("notes", "a file here\n");
    repo.commit_all("project moves on");

    std::vector<WorktreeRef> listed_copies { clean, tracked, renamed, behind, diverged, follows, folder, merged, gone, edited, twin, twice, apart, quoted, accented };
    auto compare = [&] {
        auto listed = worktree_summaries_of(repo.text());
        EXPECT_EQ(listed.size(), listed_copies.size());
        for (auto const& copy : listed_copies) {
            auto found = std::ranges::find(listed, copy.path, &WorktreeSummary::path);
            if (found == listed.end()) {
                ADD_FAILURE() << copy.branch << " is not listed";
                continue;
            }
            EXPECT_EQ(json::write_compact(json::to_value(*found)),
                json::write_compact(json::to_value(worktree_summary(repo.text(), copy.path, copy.branch))))
                << copy.branch;
        }
        return listed;
    };
    auto listed = compare();
    auto by_branch = [&](std::string const& branch) {
        return *std::ranges::find(listed, branch, &WorktreeSummary::branch);
    };
    EXPECT_FALSE(by_branch("nestrel/clean").dirty);
    EXPECT_EQ(by_branch("nestrel/clean").files_changed, 0u);
    EXPECT_TRUE(by_branch("nestrel/tracked").dirty);
    EXPECT_EQ(by_branch("nestrel/tracked").files_changed, 1u);
    EXPECT_EQ(by_branch("nestrel/renamed").files_changed, 4u);
    EXPECT_EQ(by_branch("nestrel/behind").files_changed, 1u);
    EXPECT_TRUE(by_branch("nestrel/behind").commits.empty());
    EXPECT_FALSE(by_branch("nestrel/diverged").conflicts);
    EXPECT_EQ(by_branch("nestrel/diverged").commits.size(), 1u);
    EXPECT_TRUE(by_branch("nestrel/follows").conflicts);
    EXPECT_TRUE(by_branch("nestrel/folder").conflicts);
    EXPECT_EQ(by_branch("nestrel/merged").commits.size(), 4u);
    EXPECT_FALSE(by_branch("nestrel/gone").dirty);
    EXPECT_EQ(by_branch("nestrel/gone").commits.size(), 1u);
    EXPECT_EQ(by_branch("nestrel/edited").insertions, 3u);
    EXPECT_EQ(by_branch("nestrel/twin").commits.size(), 1u);
    EXPECT_EQ(by_branch("nestrel/twin").insertions, by_branch("nestrel/diverged").insertions);
    EXPECT_EQ(by_branch("nestrel/twice").files_changed, 1u);
    EXPECT_EQ(by_branch("nestrel/twice").insertions, 1u);
    EXPECT_EQ(by_branch("nestrel/twice").deletions, 0u);
    EXPECT_EQ(by_branch("nestrel/apart").files_changed, 3u);
    EXPECT_EQ(by_branch("nestrel/apart").insertions, 3u);
    EXPECT_EQ(by_branch("nestrel/apart").test_files, 1u);
    EXPECT_EQ(by_branch("nestrel/quoted").files_changed, 1u);
    EXPECT_EQ(by_branch("nestrel/quoted").test_files, 1u);
    EXPECT_EQ(by_branch("nestrel/quoted").insertions, 2u);
    EXPECT_EQ(by_branch("nestrel/accented").test_files, 1u);
    EXPECT_EQ(by_branch("nestrel/accented").insertions, 2u);

    // Where the user's configuration keeps untracked files out of `git status`, they make no copy dirty.
    repo.git_ok({ "config", "status.showUntrackedFiles", "no" });
    listed = compare();
    EXPECT_FALSE(by_branch("nestrel/diverged").dirty);
    EXPECT_TRUE(by_branch("nestrel/tracked").dirty);
}
