#include "support/git_repo.h"
#include "worktrees/task_copies.h"
#include "worktrees/worktree_records.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace ostley;
using namespace ostley::worktrees;
using ostley::testing::GitRepo;

namespace {

namespace fs = std::filesystem;

constexpr std::string_view link_refusal = "This project's .nestrel is a link, so Vemra can't make an isolated copy of it. "
                                          "Remove the link, or work directly in the folder.";

std::string copy_folder(GitRepo const& repo, std::string const& name)
{
    return repo.text() + "/.nestrel/worktrees/" + name;
}

// A branch `nestrel/<name>` with one commit that HEAD does not have.
void make_branch_ahead(GitRepo const& repo, std::string const& name)
{
    repo.git_ok({ "switch", "-q", "-c", "nestrel/" + name });
    repo.write(name + ".txt", "work\n");
    repo.commit_all("work of " + name);
    repo.git_ok({ "switch", "-q", "main" });
}

}

TEST(TaskCopies, ShortTaskId)
{
    for (auto const& [id, expected] : std::vector<std::pair<std::string, std::string>> {
             { "abc", "abc" },
             { "a-b_c", "abc" },
             { "--__--", "" },
             { "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKL" },
             { "Task_2024-06-01T10", "Task20240601" },
             { "é-x", "x" },
         })
        EXPECT_EQ(short_task_id(id), expected) << id;
}

TEST(TaskCopies, CreatesACopyOnItsOwnBranchFromHead)
{
    GitRepo repo;
    auto head = repo.git_ok({ "rev-parse", "HEAD" });
    auto copy = create_task_worktree(repo.text(), "a-b_c");
    ASSERT_TRUE(copy) << copy.error().message;
    EXPECT_EQ(copy->path, copy_folder(repo, "abc"));
    EXPECT_EQ(copy->branch, "nestrel/abc");
    EXPECT_EQ(repo.git_ok({ "rev-parse", "HEAD" }, copy->path), head);
    EXPECT_EQ(repo.git_ok({ "symbolic-ref", "--short", "HEAD" }, copy->path), "nestrel/abc");
    // The program's folder stays out of the project's status.
    EXPECT_EQ(repo.git_ok({ "status", "--porcelain" }), "");
}

TEST(TaskCopies, FreeNameSearch)
{
    struct Case {
        std::string name;
        std::function<void(GitRepo const&)> arrange;
        std::string expected_name;
        BranchMode mode;
    };
    std::vector<Case> cases {
        { "fresh", [](GitRepo const&) {}, "abc", BranchMode::Create },
        { "folder left on disk", [](GitRepo const& r) { fs::create_directories(copy_folder(r, "abc")); }, "abc-2",
            BranchMode::Create },
        { "file left on disk",
            [](GitRepo const& r) {
                fs::create_directories(r.path() / ".nestrel/worktrees");
                std::ofstream(copy_folder(r, "abc")) << "x";
            },
            "abc-2", BranchMode::Create },
        { "old branch contained in HEAD", [](GitRepo const& r) { r.git_ok({ "branch", "nestrel/abc" }); }, "abc",
            BranchMode::Reset },
        { "old branch with its own work", [](GitRepo const& r) { make_branch_ahead(r, "abc"); }, "abc-2", BranchMode::Create },
        { "branch of a live copy",
            [](GitRepo const& r) {
                r.git_ok({ "branch", "nestrel/abc" });
                r.git_ok({ "worktree", "add", "-q", r.text() + "-elsewhere", "nestrel/abc" });
            },
            "abc-2", BranchMode::Create },
    };
    for (auto const& c : cases) {
        GitRepo repo;
        c.arrange(repo);
        auto picked = pick_free_copy_name(repo.text(), repo.text() + "/.nestrel/worktrees", "abc");
        ASSERT_TRUE(picked) << c.name << ": " << picked.error().message;
        EXPECT_EQ(picked->name, c.expected_name) << c.name;
        EXPECT_EQ(picked->branch, "nestrel/" + c.expected_name) << c.name;
        EXPECT_EQ(picked->folder, copy_folder(repo, c.expected_name)) << c.name;
        EXPECT_EQ(picked->mode, c.mode) << c.name;
        fs::remove_all(repo.text() + "-elsewhere");
    }
}

TEST(TaskCopies, ReusesAContainedLeftoverBranch)
{
    GitRepo repo;
    repo.git_ok({ "branch", "nestrel/abc", "HEAD" });
    repo.write("later.txt", "later\n");
    auto head = repo.commit_all("later");
    auto copy = create_task_worktree(repo.text(), "abc");
    ASSERT_TRUE(copy) << copy.error().message;
    EXPECT_EQ(copy->branch, "nestrel/abc");
    EXPECT_EQ(repo.git_ok({ "rev-parse", "nestrel/abc" }), head);
}

TEST(TaskCopies, AllNamesTaken)
{
    GitRepo repo;
    fs::create_directories(copy_folder(repo, "abc"));
    for (int n = 2; n <= 20; ++n)
        fs::create_directories(copy_folder(repo, fmt::format("abc-{}", n)));
    auto copy = create_task_worktree(repo.text(), "abc");
    ASSERT_FALSE(copy);
    EXPECT_EQ(copy.error().message, "Vemra couldn't find a free name for an isolated copy (nestrel/abc and 20 alternatives are taken)");
}

TEST(TaskCopies, Refusals)
{
    GitRepo unborn(GitRepo::Start::NoCommits);
    auto none = create_task_worktree(unborn.text(), "abc");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message,
        "This project has no commits yet, so Vemra can't make an isolated copy of it. Create an initial commit, or work "
        "directly in the folder.");
    EXPECT_FALSE(fs::exists(unborn.path() / ".nestrel"));

    GitRepo plain(GitRepo::Start::EmptyFolder);
    EXPECT_EQ(create_task_worktree(plain.text(), "abc").error().message,
        "This folder is not a git repository, so Vemra can't make an isolated copy of it. Initialise git, or work "
        "directly in the folder.");

    GitRepo repo;
    EXPECT_EQ(create_task_worktree(repo.text(), "--__--").error().message, "invalid task id");
}

TEST(TaskCopies, NestrelLinkIsRefused)
{
    // A link on disk, not committed: nothing is made where it points.
    GitRepo repo;
    GitRepo elsewhere(GitRepo::Start::EmptyFolder);
    fs::create_directory_symlink(elsewhere.path(), repo.path() / ".nestrel");
    auto copy = create_task_worktree(repo.text(), "abc");
    ASSERT_FALSE(copy);
    EXPECT_EQ(copy.error().message, link_refusal);
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));

    // A link one level down.
    GitRepo deeper;
    fs::create_directories(deeper.path() / ".nestrel");
    fs::create_directory_symlink(elsewhere.path(), deeper.path() / ".nestrel/worktrees");
    EXPECT_EQ(create_task_worktree(deeper.text(), "abc").error().message, link_refusal);
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));

    // A link committed to the repository would come back in every copy.
    GitRepo committed;
    fs::create_directory_symlink("../somewhere", committed.path() / ".nestrel");
    committed.commit_all("link");
    fs::remove(committed.path() / ".nestrel");
    EXPECT_EQ(create_task_worktree(committed.text(), "abc").error().message, link_refusal);
}

TEST(TaskCopies, NeverStartedCopyIsRemovedAndItsBranchKept)
{
    GitRepo repo;
    auto copy = create_task_worktree(repo.text(), "abc");
    ASSERT_TRUE(copy) << copy.error().message;
    std::ofstream(task_meta_path(copy->path)) << "{}";

    auto removed = discard_failed_worktree(repo.text(), copy->path);
    ASSERT_TRUE(removed) << removed.error().message;
    EXPECT_FALSE(fs::exists(copy->path));
    EXPECT_FALSE(fs::exists(task_meta_path(copy->path)));
    EXPECT_EQ(repo.git_ok({ "branch", "--list", "nestrel/abc" }), "  nestrel/abc");

    // The kept branch is taken again by the next task with the same short id.
    auto again = create_task_worktree(repo.text(), "abc");
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->path, copy->path);
}

TEST(TaskCopies, RemovalRefusesFoldersThatAreNotTaskCopies)
{
    GitRepo repo;
    auto refused = discard_failed_worktree(repo.text(), repo.text());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, repo.text() + " is not safe to remove: managed, not_main");
    EXPECT_TRUE(fs::exists(repo.path() / "README.md"));

    GitRepo outside(GitRepo::Start::EmptyFolder);
    EXPECT_EQ(discard_failed_worktree(repo.text(), outside.text()).error().message, outside.text() + " is not safe to remove: managed");
}
