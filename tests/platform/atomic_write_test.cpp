#include "platform/atomic_write.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using ostley::write_atomic;

namespace {

std::string read_file(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> names_in(std::filesystem::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}

TEST(WriteAtomic, WritesAndReplacesLeavingOnlyTheTarget)
{
    TempFolder folder;
    auto target = folder.path() / "tasks.json";
    ASSERT_TRUE(write_atomic(target, "first"));
    EXPECT_EQ(read_file(target), "first");
    ASSERT_TRUE(write_atomic(target, std::string_view("se\0cond", 7)));
    EXPECT_EQ(read_file(target), std::string("se\0cond", 7));
    ASSERT_TRUE(write_atomic(target, ""));
    EXPECT_EQ(read_file(target), "");
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string> { "tasks.json" });
}

TEST(WriteAtomic, CreatesMissingParentFolders)
{
    TempFolder folder;
    auto target = folder.path() / ".nestrel" / "ostley" / "settings.json";
    ASSERT_TRUE(write_atomic(target, "{}\n"));
    EXPECT_EQ(read_file(target), "{}\n");
}

TEST(WriteAtomic, PathWithoutParentFolderFails)
{
    for (char const* path : { "tasks.json", "/" }) {
        auto written = write_atomic(path, "x");
        ASSERT_FALSE(written) << path;
        EXPECT_EQ(written.error().message, "no parent dir") << path;
    }
}

TEST(WriteAtomic, FailureRemovesTheTemporaryAndKeepsTheTarget)
{
    TempFolder folder;
    // A folder in the target's place: the rename fails after the temporary was written.
    auto target = folder.path() / "7.exit";
    std::filesystem::create_directories(target / "inside");
    auto written = write_atomic(target, "0\n");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "Is a directory (os error 21)");
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string> { "7.exit" });
    EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));

    // A file where a parent folder should be: nothing is created.
    std::ofstream(folder.path() / "plain") << "kept";
    auto blocked = write_atomic(folder.path() / "plain" / "x.json", "{}");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message, "Not a directory (os error 20)");
    EXPECT_EQ(read_file(folder.path() / "plain"), "kept");
}

TEST(WriteAtomic, ConcurrentWritersOfOneTargetTakeTurns)
{
    // Every thread uses the same temporary name; without turns one would truncate or rename away
    // another's temporary file.
    TempFolder folder;
    auto target = folder.path() / "tasks.json";
    std::vector<std::thread> writers;
    std::atomic<int> failures { 0 };
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([&, t] {
            std::string content(200000, char('a' + t));
            for (int i = 0; i < 20; ++i) {
                if (!write_atomic(target, content))
                    ++failures;
            }
        });
    }
    for (auto& writer : writers)
        writer.join();
    EXPECT_EQ(failures.load(), 0);
    auto content = read_file(target);
    ASSERT_EQ(content.size(), 200000u);
    EXPECT_EQ(content.find_first_not_of(content[0]), std::string::npos);
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string> { "tasks.json" });
}
