/*
 * Reads files by walking from a root folder down a list of path parts, and opens and lists folders
 * the same way. A missing file is a success that holds nothing, while links below the root,
 * oversized files, things that are not files and invalid UTF-8 are errors naming the path joined
 * with slashes. join_no_symlink gives the handle that list_folder_entries reads, and for it a
 * missing folder is an error, NotFound.
 */
#include "platform/root_reads.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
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
    // The first path already lacks its top folder, the second lacks only the file; both count as
    // absent.
    for (auto const& parts :
        std::vector<std::vector<std::string>> { { ".nestrel", "flows", "f-1", "events.jsonl" }, { "missing.json" } }) {
        auto read = read_file_in_root(root.path().string(), parts);
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_FALSE(*read);
    }
    // An empty file is present, so the result holds "" and not an empty optional.
    write_file(root.path() / ".nestrel/empty.json", "");
    EXPECT_EQ(read_file_in_root(root.path().string(), { ".nestrel", "empty.json" }).value(), "");
}

TEST(RootReads, LinksBelowTheRootAreRefusedTheRootItselfIsFollowed)
{
    TempFolder root;
    write_file(root.path() / "real/plans/a.json", "{}");
    std::filesystem::create_directory_symlink(root.path() / "real", root.path() / ".nestrel");
    // The link points to a regular file beside it, inside the root, and is refused all the same.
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
    // Exactly root_read_limit bytes still pass; one more is refused.
    write_file(root.path() / "exact.bin", std::string(platform::root_read_limit, 'a'));
    write_file(root.path() / "over.bin", std::string(platform::root_read_limit + 1, 'a'));
    // The bytes 0xff and 0xfe cannot occur in UTF-8.
    write_file(root.path() / "bad.txt", "ok \xff\xfe");
    std::filesystem::create_directories(root.path() / "dir");
    ::mkfifo((root.path() / "pipe").c_str(), 0600);

    EXPECT_EQ(read_file_in_root(root.path().string(), { "exact.bin" }).value()->size(), platform::root_read_limit);
    struct Case {
        std::vector<std::string> parts;
        std::string message;
    };
    // The pipe has no writer, and a plain blocking open for reading would wait for one, so the
    // read has to refuse it without hanging. In the last case a file stands where a folder is
    // needed, which is an error and not absence.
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

// More entries than one read of the folder returns, a link and a sub-folder among them; the same
// handle listed twice gives the whole folder both times, each entry with its own status.
TEST(RootReads, ListingGivesEveryEntryWithItsStatusEachTime)
{
    TempFolder root;
    std::set<std::string> written;
    // The first three digits of a name are also the file's size, so file 042 holds 42 bytes and
    // each status can be checked against its own entry. The long names make the folder's listing
    // large: 600 names of 124 bytes are 74,400 bytes.
    for (int i = 0; i < 600; ++i) {
        auto name = fmt::format("{:03}-{}", i, std::string(120, 'n'));
        write_file(root.path() / name, std::string(std::size_t(i), 'x'));
        written.insert(name);
    }
    std::filesystem::create_directory(root.path() / "sub");
    std::filesystem::create_symlink(root.path() / "sub", root.path() / "link");
    // An empty list of parts opens the root itself.
    auto folder = platform::join_no_symlink(root.path().string(), {});
    ASSERT_TRUE(folder);
    // A directory handle keeps its read position, so the second pass would find nothing unless the
    // listing started again from the top.
    for (int pass = 0; pass < 2; ++pass) {
        auto entries = platform::list_folder_entries(*folder);
        ASSERT_TRUE(entries);
        std::set<std::string> files;
        std::map<std::string, platform::EntryKind> others;
        for (auto const& entry : *entries) {
            // Links and folders are set aside before the size check; their names have no digits
            // and std::stoi would throw on them.
            if (entry.kind != platform::EntryKind::File) {
                others[entry.name] = entry.kind;
                continue;
            }
            EXPECT_EQ(entry.size, std::uint64_t(std::stoi(entry.name.substr(0, 3)))) << entry.name;
            files.insert(entry.name);
        }
        EXPECT_EQ(files, written) << "pass " << pass;
        // The link points to a folder yet is reported as Link: the status is that of the entry,
        // not of its target.
        EXPECT_EQ(others,
            (std::map<std::string, platform::EntryKind> {
                { "link", platform::EntryKind::Link }, { "sub", platform::EntryKind::Folder } }));
    }
}
