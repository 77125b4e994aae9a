/*
 * Reads plans directly and through the command dispatcher, then carries them from a worktree to a
 * project. A read has three outcomes that the tests keep apart: the file's text, an empty optional
 * when there is no such plan, and an error for a bad session name, an oversized file or a link on
 * the way. Through run_now the first two turn into a JSON string and null. The carrying tests
 * compare the project's plans folder before and after read_task_plans.
 */
#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "orchestration/plan_read.h"
#include "support/git_repo.h"
#include "support/merged_copy.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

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

std::string read_file(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string plan(std::string const& id, std::string const& updated, std::string const& note = "")
{
    return fmt::format(R"({{"id":"{}","updated_at":"{}","note":"{}"}})", id, updated, note);
}

}

TEST(PlanRead, SessionNamesAreChecked)
{
    TempFolder folder;
    // The letter itself is allowed, so 129 of them can be refused only for their length.
    std::string long_name(129, 'a');
    for (auto const& bad : { std::string("../x"), std::string(".hidden"), std::string("a..b"), long_name,
             std::string(""), std::string("a/b") }) {
        auto read = plan_read(folder.path().string(), bad);
        ASSERT_FALSE(read) << bad;
        EXPECT_EQ(read.error().message, "invalid session id: " + bad);
    }
    // The folder holds no plans, so these reads succeed with an empty optional; EXPECT_TRUE looks
    // at the outer result, not at whether a plan was found.
    for (auto const* good : { "a.b", "A-1_x", "7" })
        EXPECT_TRUE(plan_read(folder.path().string(), good)) << good;
}

TEST(PlanRead, ReadsThePlanAtTheRepositoryTop)
{
    GitRepo repo;
    // The text is broken JSON on purpose: plan_read returns the bytes without parsing them.
    write_file(repo.path() / ".nestrel/plans/s1.json", "{not json");
    fs::create_directories(repo.path() / "src/deep");
    EXPECT_EQ(plan_read((repo.path() / "src/deep").string(), "s1").value(), "{not json");
    EXPECT_EQ(plan_read(repo.text(), "s2").value(), std::nullopt);
    // A working folder that does not exist counts as having no plan, not as an error, even though
    // s1 exists at the repository top.
    EXPECT_EQ(plan_read((repo.path() / "gone").string(), "s1").value(), std::nullopt);

    // The limit is 8 * 1024 * 1024 = 8388608 bytes, so this file is one byte over.
    write_file(repo.path() / ".nestrel/plans/huge.json", std::string(8'388'609, ' '));
    auto huge = plan_read(repo.text(), "huge");
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().message, ".nestrel/plans/huge.json is larger than 8388608 bytes");

    TempFolder outside;
    // The real folder has to go first, because a symlink cannot be created under a name that is
    // taken.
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
    // The plan is written only under the project, so a read that starts in the copy can return it
    // only by going to the project.
    write_file(repo.path() / ".nestrel/plans/s1.json", plan("p", "1"));

    auto copy = (repo.path() / ".nestrel/worktrees/abc").string();
    EXPECT_EQ(plan_read(copy, "s1").value(), plan("p", "1"));

    AppShell shell;
    auto reply = commands::run_now(shell, "plan_read", fmt::format(R"({{"cwd":"{}","session":"s1"}})", copy));
    ASSERT_TRUE(reply) << reply.error();
    // The plan's text comes back as one JSON string, so its quotes are escaped once by JSON and
    // once more by this C++ literal.
    EXPECT_EQ(*reply, "\"{\\\"id\\\":\\\"p\\\",\\\"updated_at\\\":\\\"1\\\",\\\"note\\\":\\\"\\\"}\"");
    // With the folder absent in both calls, a good name gives null and a bad one still gives an
    // error: the name check does not depend on the folder.
    EXPECT_EQ(commands::run_now(shell, "plan_read", R"({"cwd":"/nowhere","session":"none"})").value(), "null");
    EXPECT_EQ(commands::run_now(shell, "plan_read", R"({"cwd":"/nowhere","session":"../x"})").error(),
        "invalid session id: ../x");
}

TEST(PlanCarry, CopiesNewPlansAndReplacesOnlyOlderVersions)
{
    GitRepo project;
    TempFolder worktree;
    auto from = worktree.path() / ".nestrel/plans";
    auto to = project.path() / ".nestrel/plans";
    write_file(from / "new.json", plan("n", "5"));
    // Only this pair has equal ids and a later source, 05-02 against 05-01, and so it is the one
    // that ends with the source's note.
    write_file(from / "newer.json", plan("a", "2024-05-02", "source"));
    write_file(to / "newer.json", plan("a", "2024-05-01", "kept"));
    write_file(from / "older.json", plan("a", "2024-05-01", "source"));
    write_file(to / "older.json", plan("a", "2024-05-02", "kept"));
    write_file(from / "same.json", plan("a", "7", "source"));
    write_file(to / "same.json", plan("a", "7", "kept"));
    write_file(from / "other.json", plan("b", "9", "source"));
    write_file(to / "other.json", plan("a", "1", "kept"));
    write_file(from / "folder.json", plan("a", "9", "source"));
    // A folder occupies the name the plan would take. It has to stay a folder, and the other plans
    // must still be carried.
    fs::create_directories(to / "folder.json");
    write_file(from / "bad name!.json", plan("a", "9"));
    write_file(to / ".gitignore", "custom\n");

    orchestration::read_task_plans(worktree.path().string(), project.text());
    EXPECT_EQ(read_file(to / "new.json"), plan("n", "5"));
    EXPECT_EQ(read_file(to / "newer.json"), plan("a", "2024-05-02", "source"));
    EXPECT_EQ(read_file(to / "older.json"), plan("a", "2024-05-02", "kept"));
    EXPECT_EQ(read_file(to / "same.json"), plan("a", "7", "kept"));
    EXPECT_EQ(read_file(to / "other.json"), plan("a", "1", "kept"));
    EXPECT_TRUE(fs::is_directory(to / "folder.json"));
    EXPECT_FALSE(fs::exists(to / "bad name!.json"));
    EXPECT_EQ(read_file(to / ".gitignore"), "custom\n");
    // No entry whose name ends in .keep may be left among the plans once the call returns.
    for (auto const& entry : fs::directory_iterator(to))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".keep")) << entry.path();
}

TEST(PlanCarry, AtMostTwoHundredAndNeverThroughALink)
{
    GitRepo project;
    TempFolder worktree;
    // 250 plans that would each qualify alone, 50 more than one call carries. The test fixes the
    // number, not which ones are chosen.
    for (int i = 0; i < 250; ++i)
        write_file(worktree.path() / fmt::format(".nestrel/plans/p{}.json", i), plan("x", "1"));
    orchestration::read_task_plans(worktree.path().string(), project.text());
    auto to = project.path() / ".nestrel/plans";
    EXPECT_EQ(read_file(to / ".gitignore"), "*\n");
    std::size_t carried = 0;
    for (auto const& entry : fs::directory_iterator(to))
        carried += entry.path().extension() == ".json";
    EXPECT_EQ(carried, 200u);

    GitRepo other;
    TempFolder linked;
    write_file(linked.path() / "real/plans/p.json", plan("x", "1"));
    fs::create_directory_symlink(linked.path() / "real", linked.path() / ".nestrel");
    orchestration::read_task_plans(linked.path().string(), other.text());
    EXPECT_FALSE(fs::exists(other.path() / ".nestrel/plans"));
}
