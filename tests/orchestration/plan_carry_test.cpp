/*
 * Carries plan files from a task worktree's .nestrel/plans into the project's folder of the same
 * name, then compares the bytes left behind. Both sides are built on disk before read_task_plans
 * is called with the source first and the project second. The note field tells the sides apart:
 * "source" in the project afterwards means the file was replaced, "kept" means it was left alone.
 */
#include "orchestration/plan_read.h"
#include "support/git_repo.h"
#include "support/temp_folder.h"

#include <fmt/format.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace ostley;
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

TEST(PlanCarry, CopiesNewPlansAndReplacesOnlyOlderVersions)
{
    GitRepo project;
    TempFolder worktree;
    auto from = worktree.path() / ".nestrel/plans";
    auto to = project.path() / ".nestrel/plans";
    write_file(from / "new.json", plan("n", "5"));
    write_file(from / "newer.json", plan("a", "2024-05-02", "source"));
    write_file(to / "newer.json", plan("a", "2024-05-01", "kept"));
    write_file(from / "older.json", plan("a", "2024-05-01", "source"));
    write_file(to / "older.json", plan("a", "2024-05-02", "kept"));
    // A tie goes to the project: "7" against "7" leaves the file as it was, so only a later
    // updated_at replaces it.
    write_file(from / "same.json", plan("a", "7", "source"));
    write_file(to / "same.json", plan("a", "7", "kept"));
    // The source is later here ("9" against "1"), but the ids differ, b against a, and that alone
    // keeps the project's file.
    write_file(from / "other.json", plan("b", "9", "source"));
    write_file(to / "other.json", plan("a", "1", "kept"));
    write_file(from / "folder.json", plan("a", "9", "source"));
    fs::create_directories(to / "folder.json");
    write_file(from / "bad name!.json", plan("a", "9"));
    // A .gitignore that is already there keeps its text; the next test starts without one and
    // finds "*" written.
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
    for (auto const& entry : fs::directory_iterator(to))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".keep")) << entry.path();
}

TEST(PlanCarry, AtMostTwoHundredAndNeverThroughALink)
{
    GitRepo project;
    TempFolder worktree;
    for (int i = 0; i < 250; ++i)
        write_file(worktree.path() / fmt::format(".nestrel/plans/p{}.json", i), plan("x", "1"));
    orchestration::read_task_plans(worktree.path().string(), project.text());
    auto to = project.path() / ".nestrel/plans";
    EXPECT_EQ(read_file(to / ".gitignore"), "*\n");
    std::size_t carried = 0;
    // Adding the bool counts 1 for each .json file. The .gitignore has an empty extension in
    // std::filesystem, so it does not count.
    for (auto const& entry : fs::directory_iterator(to))
        carried += entry.path().extension() == ".json";
    EXPECT_EQ(carried, 200u);

    GitRepo other;
    TempFolder linked;
    write_file(linked.path() / "real/plans/p.json", plan("x", "1"));
    // The link is .nestrel itself, while plans below it is a real folder. Nothing is carried, and
    // the project's plans folder is not even created.
    fs::create_directory_symlink(linked.path() / "real", linked.path() / ".nestrel");
    orchestration::read_task_plans(linked.path().string(), other.text());
    EXPECT_FALSE(fs::exists(other.path() / ".nestrel/plans"));
}
