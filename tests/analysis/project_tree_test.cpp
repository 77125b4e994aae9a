/*
 * Exercises what a project view reads: the folder listing, one file with its line count and last
 * commit, and facts about a repository as a whole. Functions are called directly on git
 * repositories and plain folders, and two commands also go through the dispatcher, which fixes
 * their JSON form. Commit facts come from git history, so the tests commit before asking for them,
 * and a file or folder without history answers with no commit.
 */
#include "analysis/project_tree.h"
#include "commands/dispatcher.h"
#include "support/app_shell.h"

#include "analysis/tree_fixture.h"
#include "support/git_repo.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::analysis;

TEST(ProjectFile, LinesTruncationAndLastCommit)
{
    ostley::testing::GitRepo repo;
    // This file and the next differ in their final newline and both count as two lines: an
    // unfinished last line counts, and a closing newline does not open a third.
    repo.write("two.txt", "a\nb");
    repo.write("two_nl.txt", "a\nb\n");
    repo.write("big.txt", std::string(600'000, 'x'));
    repo.commit_all("add the files");
    // Written after the commit, so it has no history and its last_commit stays empty.
    repo.write("new.txt", "fresh\n");

    auto two = read_project_file(repo.text(), "two.txt");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->lines, 2u);
    ASSERT_TRUE(two->last_commit);
    // "<hash> <date> <author> — <subject>"
    EXPECT_TRUE(two->last_commit->ends_with(" \u2014 add the files")) << *two->last_commit;
    EXPECT_EQ(read_project_file(repo.text(), "two_nl.txt")->lines, 2u);

    auto big = read_project_file(repo.text(), "big.txt");
    ASSERT_TRUE(big);
    EXPECT_TRUE(big->truncated);
    // The cut is at 512 * 1024 bytes; the text holds no newline, so it still counts as one line.
    EXPECT_EQ(big->text.size(), 524'288u);
    EXPECT_EQ(big->lines, 1u);

    auto fresh = read_project_file(repo.text(), "new.txt");
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->last_commit);

    TempFolder plain;
    fixture::write_file(plain.path(), "a.txt", "");
    auto outside = read_project_file(plain.path().string(), "a.txt");
    ASSERT_TRUE(outside);
    // An empty file has zero lines, not one.
    EXPECT_EQ(outside->lines, 0u);
    EXPECT_FALSE(outside->last_commit);
}

TEST(ProjectFile, CommandsAnswerInTheirJsonForm)
{
    TempFolder root;
    fixture::write_file(root.path(), "notes.md", "hi\n");
    fixture::write_file(root.path(), ".nestrelignore", "node_modules/\n");
    fixture::make_folder(root.path(), "node_modules/x");
    AppShell shell;
    auto args = fmt::format(R"({{"root":"{}","rel":""}})", root.path().string());
    auto tree = commands::run_now(shell, "project_tree", args);
    ASSERT_TRUE(tree) << tree.error();
    // The ignored node_modules is left out of the entries and counted in hidden. The count is 1,
    // so the folder x inside it does not add to it.
    EXPECT_EQ(*tree, R"({"rel":"","entries":[{"name":".nestrelignore","rel":".nestrelignore","kind":"file"},{"name":"notes.md","rel":"notes.md","kind":"file"}],"hidden":1,"truncated":false})");

    auto file = commands::run_now(shell, "project_file", fmt::format(R"({{"root":"{}","rel":"notes.md"}})", root.path().string()));
    ASSERT_TRUE(file) << file.error();
    // Without a repository last_commit is written as null; the field is not left out.
    EXPECT_EQ(*file, R"({"rel":"notes.md","text":"hi\n","truncated":false,"lines":1,"last_commit":null})");

    auto no_rel = commands::run_now(shell, "project_file", fmt::format(R"({{"root":"{}"}})", root.path().string()));
    ASSERT_FALSE(no_rel);
    EXPECT_NE(no_rel.error().find("rel"), std::string::npos);
    auto refused = commands::run_now(shell, "project_file", fmt::format(R"({{"root":"{}","rel":"../x"}})", root.path().string()));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "refused: ../x is outside the workspace");
}

TEST(RepoFacts, TallyCountsFilesLanguagesAndLines)
{
    TempFolder root;
    fixture::write_file(root.path(), "main.py", "a\nb\n");
    fixture::write_file(root.path(), "lib/util.ts", "x\n");
    fixture::write_file(root.path(), "README.md", "one\ntwo\n");
    // At exactly 1'000'000 bytes the lines are still counted. One byte more, as in over.go, and
    // the file counts towards files and languages but adds no lines.
    fixture::write_file(root.path(), "exact.go", std::string(1'000'000, '\n'));
    fixture::write_file(root.path(), "over.go", std::string(1'000'001, '\n'));
    fixture::write_file(root.path(), "node_modules/dep/index.js", "1\n");
    fixture::write_file(root.path(), ".hidden/x.py", "1\n");
    // The .git entry makes nested a repository of its own, so inner.py is not counted here.
    fixture::write_file(root.path(), "nested/.git/HEAD", "ref: refs/heads/main\n");
    fixture::write_file(root.path(), "nested/inner.py", "1\n");
    // Counting the link would count main.py twice.
    fixture::make_link(root.path(), "linked.py", root.path() / "main.py");

    auto counts = tally_repo_files(root.path().string());
    // The five are main.py, util.ts, README.md, exact.go and over.go. README.md belongs to no
    // counted language, so its two lines are missing from the sum below.
    EXPECT_EQ(counts.files, 5u);
    EXPECT_EQ(counts.lines, 2u + 1u + 1'000'000u);
    EXPECT_EQ(counts.languages, (std::map<std::string, std::uint32_t> { { "Go", 2 }, { "Python", 1 }, { "TypeScript", 1 } }));
}

TEST(RepoFacts, LastCommitAndNames)
{
    ostley::testing::GitRepo empty(ostley::testing::GitRepo::Start::NoCommits);
    EXPECT_FALSE(last_commit_facts(empty.text()));
    ostley::testing::GitRepo repo;
    // The tab in the name would shift the fields if the commit facts were split at tabs. The
    // commit has no changes, which git accepts only with --allow-empty.
    repo.git_ok({ "-c", "user.name=Ada\tLovelace", "commit", "--allow-empty", "-qm", "tabbed" });
    auto facts = last_commit_facts(repo.text());
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->author, "Ada\tLovelace");
    // An ISO 8601 timestamp has a T between date and time.
    EXPECT_NE(facts->date.find('T'), std::string::npos);

    EXPECT_TRUE(has_git_entry(repo.text()));
    for (auto const* name : { ".git", ".venv", "dist", "node_modules", "__pycache__" })
        EXPECT_TRUE(is_skipped_dir_name(name)) << name;
    for (auto const* name : { "", "Build", "src" })
        EXPECT_FALSE(is_skipped_dir_name(name)) << name;
}
