#include "commands/dispatcher.h"
#include "commands/headless_shell.h"
#include "orchestration/plan_read.h"
#include "support/git_repo.h"
#include "support/merged_copy.h"
#include "support/temp_folder.h"

#include <fmt/format.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace ostley;
using orchestration::plan_read;
using ostley::testing::GitRepo;
namespace fs = std::filesystem;

namespace {

void write_file(fs::path const& path, std::string const& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string plan(std::string const& id, std::string const& updated, std::string const& note = "")
{
    return fmt::format(R"({{"id":"{}","updated_at":"{}","note":"{}"}})", id, updated, note);
}

}

TEST(PlanRead, SessionNamesAreChecked)
{
    TempFolder folder;
    std::string long_name(129, 'a');
    for (auto const& bad : { std::string("../x"), std::string(".hidden"), std::string("a..b"), long_name, std::string(""), std::string("a/b") }) {
        auto read = plan_read(folder.path().string(), bad);
        ASSERT_FALSE(read) << bad;
        EXPECT_EQ(read.error().message, "invalid session id: " + bad);
    }
    for (auto const* good : { "a.b", "A-1_x", "7" })
        EXPECT_TRUE(plan_read(folder.path().string(), good)) << good;
}

TEST(PlanRead, ReadsThePlanAtTheRepositoryTop)
{
    GitRepo repo;
    write_file(repo.path() / ".nestrel/plans/s1.json", "{not json");
    fs::create_directories(repo.path() / "src/deep");
    EXPECT_EQ(plan_read((repo.path() / "src/deep").string(), "s1").value(), "{not json");
    EXPECT_EQ(plan_read(repo.text(), "s2").value(), std::nullopt);
    EXPECT_EQ(plan_read((repo.path() / "gone").string(), "s1").value(), std::nullopt);

    write_file(repo.path() / ".nestrel/plans/huge.json", std::string(8'388'609, ' '));
    auto huge = plan_read(repo.text(), "huge");
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().message, ".nestrel/plans/huge.json is larger than 8388608 bytes");

    TempFolder outside;
    fs::remove_all(repo.path() / ".nestrel/plans");
    write_file(outside.path() / "s1.json", "elsewhere");
    fs::create_directory_symlink(outside.path(), repo.path() / ".nestrel/plans");
    auto linked = plan_read(repo.text(), "s1");
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().message, ".nestrel/plans/s1.json: symlink");
}

TEST(PlanRead, AMergedCopyReadsFromItsProject)
{
    GitRepo repo;
    ostley::testing::merge_task_copy(repo, [&] { repo.write("task.txt", "work\n"); });
    write_file(repo.path() / ".nestrel/plans/s1.json", plan("p", "1"));

    auto copy = (repo.path() / ".nestrel/worktrees/abc").string();
    EXPECT_EQ(plan_read(copy, "s1").value(), plan("p", "1"));

    commands::HeadlessShell shell;
    auto reply = commands::run_now(shell, "plan_read", fmt::format(R"({{"cwd":"{}","session":"s1"}})", copy));
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, "\"{\\\"id\\\":\\\"p\\\",\\\"updated_at\\\":\\\"1\\\",\\\"note\\\":\\\"\\\"}\"");
    EXPECT_EQ(commands::run_now(shell, "plan_read", R"({"cwd":"/nowhere","session":"none"})").value(), "null");
    EXPECT_EQ(commands::run_now(shell, "plan_read", R"({"cwd":"/nowhere","session":"../x"})").error(), "invalid session id: ../x");
}
