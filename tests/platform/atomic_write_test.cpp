/*
 * Runs write_atomic against real files and judges it by what is left on disk. The content read
 * back shows what was written, and the sorted listing of the folder shows that no temporary stayed
 * behind next to the target. Further tests cover targets that cannot be written, eight threads
 * writing one target, links planted under temporary names, and temporaries left by processes that
 * have ended.
 */
#include "platform/atomic_write.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>
#include <vector>

using ostley::write_atomic;

namespace {

std::string read_file(std::filesystem::path const& path)
{
    // A file that cannot be opened also reads as an empty string, so comparing with "" does not
    // show that the file exists.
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
    // The length is given because a plain C string would end at the zero byte, after "se" instead
    // of all 7 bytes.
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
    // The first path has an empty parent, while std::filesystem gives "/" as its own parent, so a
    // check for an empty parent alone would miss the second.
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

TEST(WriteAtomic, ConcurrentWritersOfOneTargetNeverShareATemporary)
{
    // Were two threads to share a temporary name, one would truncate or rename away the other's file.
    TempFolder folder;
    auto target = folder.path() / "tasks.json";
    std::vector<std::thread> writers;
    std::atomic<int> failures { 0 };
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([&, t] {
            // Each thread writes one repeated letter, 'a' for thread 0 up to 'h' for thread 7, so
            // a mix of two writers shows as a second letter.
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
    // The size is checked too, since a cut-off file of one letter would pass the next check.
    ASSERT_EQ(content.size(), 200000u);
    EXPECT_EQ(content.find_first_not_of(content[0]), std::string::npos);
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string> { "tasks.json" });
}

TEST(WriteAtomic, LinksNamedLikeTemporariesAreNeverWrittenThrough)
{
    // A repository can commit links under the names earlier writers used; none of them is followed.
    TempFolder folder;
    auto outside = folder.path() / "outside.txt";
    std::ofstream(outside) << "untouched";
    auto copies = folder.path() / "copies";
    std::filesystem::create_directories(copies);
    auto pid = std::to_string(::getpid());
    std::filesystem::create_symlink(outside, copies / (".t1.task.json." + pid + ".tmp"));
    for (int n = 1; n <= 50; ++n)
        std::filesystem::create_symlink(outside, copies / (".t1.task.json." + pid + "." + std::to_string(n) + ".tmp"));

    // Several writes in one process, so that a name counted up per write would meet more than one
    // of the links.
    for (int write = 0; write < 3; ++write)
        ASSERT_TRUE(write_atomic(copies / "t1.task.json", "{}\n"));
    EXPECT_EQ(read_file(copies / "t1.task.json"), "{}\n");
    EXPECT_EQ(read_file(outside), "untouched");
}

TEST(WriteAtomic, TheNextWriteRemovesTemporariesOfEndedWriters)
{
    TempFolder folder;
    auto const& path = folder.path();
    auto own = std::to_string(::getpid());
    // No process has an id this high, so these were left by writers that are gone.
    std::vector<std::string> stale { ".tasks.json.999999999.tmp", ".tasks.json.999999999.3.tmp", ".tasks.json.999999999.0a1b2c3d4e5f6a7b.tmp" };
    // Each name misses one condition for removal: the id is of this running process, the target is
    // another, text follows .tmp, or the id is not a number; the last is no temporary at all.
    std::vector<std::string> kept { ".tasks.json." + own + ".00ff00ff00ff00ff.tmp", ".other.json.999999999.tmp", ".tasks.json.999999999.tmp.keep",
        ".tasks.json.x999.tmp", "notes.txt" };
    for (auto const& name : stale)
        std::ofstream(path / name) << "half";
    for (auto const& name : kept)
        std::ofstream(path / name) << "kept";
    // The id is as dead as those above, but the entry is a link, and it is expected to stay.
    std::filesystem::create_symlink(path / "notes.txt", path / ".tasks.json.999999998.tmp");
    kept.push_back(".tasks.json.999999998.tmp");

    ASSERT_TRUE(write_atomic(path / "tasks.json", "[]"));
    kept.push_back("tasks.json");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names_in(path), kept);
}
