/*
 * Pins down how cleanup turns names and git output into entries: staged session files, worktree
 * blocks and subfolders. The parsing tests are tables of inputs and expected results that touch no
 * disk, while the folder tests build a temporary tree first. An input that does not fit yields an
 * empty optional or is left out of the list.
 */
#include "files.h"
#include "orchestration/cleanup_entries.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ostley::orchestration;
namespace fs = std::filesystem;

TEST(StagedSessions, NamesAreReadAtTheirFirstDash)
{
    fs::path trash = "/t";
    fs::path sessions = "/s";
    struct Case {
        char const* name;
        char const* home;
    };
    // Only the first dash splits, so "1700-run-42.json" goes home as "run-42.json". What stands
    // before it may be empty, but the id after it may not, and a dot or a space in the id is
    // refused. The ".json" ending is matched by case.
    Case const cases[] = {
        { "1700-run-42.json", "/s/run-42.json" },
        { "-abc.json", "/s/abc.json" },
        { "x-a_b.json", "/s/a_b.json" },
        { "nodash.json", nullptr },
        { "1700-run.JSON", nullptr },
        { ".json", nullptr },
        { "1700-.json", nullptr },
        { "1700-a.b.json", nullptr },
        { "1700-a b.json", nullptr },
    };
    for (auto const& c : cases) {
        auto entry = staged_session_entry(c.name, trash, sessions);
        if (!c.home) {
            EXPECT_FALSE(entry) << c.name;
            continue;
        }
        ASSERT_TRUE(entry) << c.name;
        EXPECT_EQ(entry->home, fs::path(c.home));
        EXPECT_EQ(entry->staged, trash / c.name);
    }
}

TEST(StagedSessions, ListsTheTrashFolder)
{
    TempFolder folder;
    // A missing trash folder counts as empty, not as an error.
    EXPECT_TRUE(staged_session_entries(folder.path() / "missing", folder.path()).empty());
    write_file(folder.path() / "trash/1-a.json", "{}");
    write_file(folder.path() / "trash/junk.txt", "");
    fs::create_directories(folder.path() / "trash/2-b.json");
    auto entries = staged_session_entries(folder.path() / "trash", folder.path() / "sessions");
    EXPECT_EQ(entries.size(), 2u); // a folder with such a name counts too
}

TEST(WorktreeBlocks, ReadPathAndBranch)
{
    struct Case {
        char const* block;
        std::optional<WorktreeEntry> entry;
    };
    // The "refs/heads/" prefix is stripped repeatedly, so "refs/heads/refs/heads/x" gives "x";
    // other refs stay whole. A block needs its worktree line, though the path on it may be empty.
    Case const cases[] = {
        { "worktree C:/repo\nHEAD 0123abcd\nbranch refs/heads/main", WorktreeEntry { "C:/repo", "main" } },
        { "worktree C:/repo\r\nHEAD 0123abcd\r\nbranch refs/heads/main\r\n", WorktreeEntry { "C:/repo", "main" } },
        { "worktree /w\nHEAD 0123\ndetached\n", WorktreeEntry { "/w", "(detached)" } },
        { "worktree /w\nbranch refs/heads/refs/heads/x", WorktreeEntry { "/w", "x" } },
        { "worktree /w\nbranch refs/remotes/origin/main", WorktreeEntry { "/w", "refs/remotes/origin/main" } },
        { "worktree \nbare", WorktreeEntry { "", "(detached)" } },
        { "", std::nullopt },
        { "HEAD 0123\nbranch refs/heads/main", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(parse_worktree_block(c.block), c.entry) << c.block;
}

TEST(Subfolders, FollowLinksToFolders)
{
    TempFolder folder;
    write_file(folder.path() / "file", "");
    fs::create_directories(folder.path() / "sub");
    fs::create_directory_symlink(folder.path() / "sub", folder.path() / "junction");
    fs::create_symlink(folder.path() / "file", folder.path() / "file-link");
    std::vector<std::string> names;
    for (auto const& next : subfolders(folder.path()))
        names.push_back(next.filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "junction", "sub" }));
}
