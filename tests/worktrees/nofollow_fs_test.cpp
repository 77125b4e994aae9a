#include "platform/nofollow_fs.h"
#include "support/git_repo.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace ostley;
using namespace ostley::platform;
using ostley::testing::GitRepo;

namespace fs = std::filesystem;

TEST(NofollowFolders, CreatesAndOpensRealFolders)
{
    GitRepo root(GitRepo::Start::EmptyFolder);
    auto made = open_folder_beneath(root.text(), ".nestrel/worktrees", CreateMissing::Yes);
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_TRUE(fs::is_directory(root.path() / ".nestrel/worktrees"));
    EXPECT_TRUE(open_folder_beneath(root.text(), "./.nestrel//worktrees/"));
    auto missing = open_folder_beneath(root.text(), ".nestrel/other");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().failure, FolderFailure::System);
}

TEST(NofollowFolders, RefusesLinksFilesAndParentSteps)
{
    GitRepo root(GitRepo::Start::EmptyFolder);
    GitRepo target(GitRepo::Start::EmptyFolder);
    fs::create_directory_symlink(target.path(), root.path() / "link");
    std::ofstream(root.path() / "file") << "x";

    struct Case {
        std::string relative;
        FolderFailure failure;
    };
    for (auto const& c : std::vector<Case> {
             { "link", FolderFailure::Link },
             { "link/inner", FolderFailure::Link },
             { "file/inner", FolderFailure::NotFolder },
             { "../x", FolderFailure::System },
         }) {
        auto opened = open_folder_beneath(root.text(), c.relative, CreateMissing::Yes);
        ASSERT_FALSE(opened) << c.relative;
        EXPECT_EQ(opened.error().failure, c.failure) << c.relative;
    }
    EXPECT_TRUE(fs::is_empty(target.path()));
    EXPECT_EQ(open_folder_beneath(root.text(), "link/x").error().message,
        fmt::format("Vemra won't use {}/link: it is a link, and Vemra doesn't follow links there.", root.text()));
}
