#include "platform/root_reads.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ostley;
using platform::read_file_in_root;

namespace {

void write_file(std::filesystem::path const& path, std::string const& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

}

TEST(RootReads, AbsenceIsNotAnError)
{
    TempFolder root;
    for (auto const& parts :
        std::vector<std::vector<std::string>> { { ".nestrel", "flows", "f-1", "events.jsonl" }, { "missing.json" } }) {
        auto read = read_file_in_root(root.path().string(), parts);
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_FALSE(*read);
    }
    write_file(root.path() / ".nestrel/empty.json", "");
    EXPECT_EQ(read_file_in_root(root.path().string(), { ".nestrel", "empty.json" }).value(), "");
}

TEST(RootReads, LinksBelowTheRootAreRefusedTheRootItselfIsFollowed)
{
    TempFolder root;
    write_file(root.path() / "real/plans/a.json", "{}");
    std::filesystem::create_directory_symlink(root.path() / "real", root.path() / ".nestrel");
    std::filesystem::create_symlink(root.path() / "real/plans/a.json", root.path() / "real/plans/b.json");

    auto through_folder = read_file_in_root(root.path().string(), { ".nestrel", "plans", "a.json" });
    ASSERT_FALSE(through_folder);
    EXPECT_EQ(through_folder.error().message, ".nestrel/plans/a.json: symlink");
    auto at_file = read_file_in_root(root.path().string(), { "real", "plans", "b.json" });
    ASSERT_FALSE(at_file);
    EXPECT_EQ(at_file.error().message, "real/plans/b.json: symlink");

    TempFolder other;
    std::filesystem::create_directory_symlink(root.path() / "real", other.path() / "linked-root");
    EXPECT_EQ(read_file_in_root((other.path() / "linked-root").string(), { "plans", "a.json" }).value(), "{}");
}

TEST(RootReads, RefusedFiles)
{
    TempFolder root;
    write_file(root.path() / "exact.bin", std::string(platform::root_read_limit, 'a'));
    write_file(root.path() / "over.bin", std::string(platform::root_read_limit + 1, 'a'));
    write_file(root.path() / "bad.txt", "ok \xff\xfe");
    std::filesystem::create_directories(root.path() / "dir");
    ::mkfifo((root.path() / "pipe").c_str(), 0600);

    EXPECT_EQ(read_file_in_root(root.path().string(), { "exact.bin" }).value()->size(), platform::root_read_limit);
    struct Case {
        std::vector<std::string> parts;
        std::string message;
    };
    Case const cases[] = {
        { { "over.bin" }, "over.bin is larger than 8388608 bytes" },
        { { "bad.txt" }, "bad.txt: stream did not contain valid UTF-8" },
        { { "dir" }, "not a file: dir" },
        { { "pipe" }, "not a file: pipe" },
        { { "bad.txt", "x" }, "bad.txt/x: Not a directory (os error 20)" },
    };
    for (auto const& c : cases) {
        auto read = read_file_in_root(root.path().string(), c.parts);
        ASSERT_FALSE(read) << c.message;
        EXPECT_EQ(read.error().message, c.message);
    }
}

TEST(RootReads, JoinOpensFoldersToo)
{
    TempFolder root;
    std::filesystem::create_directories(root.path() / ".nestrel/plans");
    auto folder = platform::join_no_symlink(root.path().string(), { ".nestrel", "plans" });
    ASSERT_TRUE(folder);
    struct stat info { };
    ASSERT_EQ(::fstat(folder->get(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    auto missing = platform::join_no_symlink(root.path().string(), { ".nestrel", "runs" });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().failure, platform::RootFailure::NotFound);
}
