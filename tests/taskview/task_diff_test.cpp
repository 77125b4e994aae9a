#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "json/reader.h"
#include "support/git_repo.h"
#include "support/merged_copy.h"
#include "support/temp_folder.h"

#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>

using namespace ostley;
using ostley::testing::GitRepo;

namespace {

commands::Reply task_diff(std::string const& cwd, std::string const& touched = "[]", std::optional<std::string> sha = std::nullopt)
{
    static AppShell shell;
    auto args = fmt::format(R"({{"cwd":"{}","touched":{}{}}})", cwd, touched, sha ? fmt::format(R"(,"mergeSha":"{}")", *sha) : "");
    return commands::run_now(shell, "task_diff", args);
}

std::string text_of(commands::Reply const& reply)
{
    return json::parse(reply.value())->as_string();
}

}

TEST(TaskDiff, TheWorkingTreeOfTheTaskFolder)
{
    GitRepo repo;
    repo.write("README.md", "edited\n");
    auto diff = text_of(task_diff(repo.text(), R"(["README.md"])"));
    EXPECT_NE(diff.find("+edited"), std::string::npos) << diff;
    EXPECT_EQ(text_of(task_diff((repo.path() / "gone").string())), "");
}

TEST(TaskDiff, TheMergeCommitOfACopyMergedAway)
{
    GitRepo repo;
    auto sha = ostley::testing::merge_task_copy(repo, [&] { repo.write("feature.txt", "from the task\n"); });
    auto copy = (repo.path() / ".nestrel/worktrees/abc").string();

    EXPECT_EQ(text_of(task_diff(copy)), "") << "a removed copy without a commit has no changes";
    auto merged = text_of(task_diff(copy, "[]", sha));
    EXPECT_NE(merged.find("+from the task"), std::string::npos) << merged;
    EXPECT_NE(merged.find("feature.txt"), std::string::npos);
    // The folder that still exists is read itself, with the commit upper-cased or abbreviated.
    EXPECT_EQ(text_of(task_diff(repo.text(), "[]", sha.substr(0, 7))), merged);
    std::string upper = sha;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(task_diff(repo.text(), "[]", upper));

    auto unknown = task_diff(repo.text(), "[]", "1234567");
    ASSERT_FALSE(unknown);
    EXPECT_FALSE(unknown.error().empty());
}

TEST(TaskDiff, MalformedCommitIds)
{
    GitRepo repo;
    for (auto const* bad : { "abcdef", "abcdefg", "-abcdef1", "" }) {
        auto reply = task_diff(repo.text(), "[]", std::string(bad));
        ASSERT_FALSE(reply) << bad;
        EXPECT_EQ(reply.error(), "not a commit sha");
    }
    auto long_sha = task_diff(repo.text(), "[]", std::string(65, 'a'));
    ASSERT_FALSE(long_sha);
    EXPECT_EQ(long_sha.error(), "not a commit sha");
}

TEST(TaskDiff, AMergeCommitDiffHidesSecretFiles)
{
    GitRepo repo;
    auto sha = ostley::testing::merge_task_copy(repo, [&] {
        repo.write(".env.production", "API_KEY=merged-secret\n");
        repo.write("app.js", "shown\n");
    });
    auto diff = text_of(task_diff(repo.text(), "[]", sha));
    EXPECT_NE(diff.find("+shown"), std::string::npos) << diff;
    EXPECT_EQ(diff.find("merged-secret"), std::string::npos) << diff;
}

TEST(TaskDiff, NothingOutsideTheTaskFolderIsRead)
{
    TempFolder home;
    std::ofstream(home.path() / ".git-credentials") << "https://user:outside-token@example.invalid\n";
    auto copy = home.path() / "copy";
    std::filesystem::create_directories(copy);
    auto touched = fmt::format(R"(["../.git-credentials","{}"])", (home.path() / ".git-credentials").string());
    auto diff = text_of(task_diff(copy.string(), touched));
    EXPECT_EQ(diff.find("outside-token"), std::string::npos) << diff;
    EXPECT_NE(diff.find("not shown: ../.git-credentials lies outside the task's folder"), std::string::npos) << diff;
}
