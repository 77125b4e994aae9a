// Measuring and removing trees never follows a link and never crosses to another device.

#include "hygiene/folder_measures.h"
#include "platform/fd_tree.h"
#include "private_mount.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace ostley;
namespace fs = std::filesystem;

namespace {

// Missing parent folders are made first. The stream is a temporary, so the file is closed, with
// its full size on disk, before the next statement measures or removes anything.
void write(fs::path const& path, std::string const& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

}

TEST(TreeSize, CountsFilesAndLinksAsThemselves)
{
    TempFolder root;
    TempFolder big;
    write(big.path() / "huge.bin", std::string(100'000, 'x'));
    write(root.path() / "a/one.txt", "12345");
    write(root.path() / "a/b/two.txt", "123");
    fs::create_directory_symlink(big.path(), root.path() / "a/link");
    // The temp folder's path varies between runs, so the expected size is read from the link
    // itself: a symlink's own size is the length of its target text.
    auto link_length = fs::read_symlink(root.path() / "a/link").string().size();

    // 5 + 3 bytes from the two files plus the link's own length; folders add nothing. Following
    // the link would add the 100,000 bytes of huge.bin.
    EXPECT_EQ(hygiene::tree_size(root.path() / "a"), 8 + link_length);
    EXPECT_EQ(hygiene::tree_size(root.path() / "a/link"), link_length);
    EXPECT_EQ(hygiene::tree_size(root.path() / "a/one.txt"), 5u);
    EXPECT_EQ(hygiene::tree_size(root.path() / "missing"), 0u);
}

TEST(TreeRemoval, ALinkInsideIsRemovedAndWhatItPointsAtIsKept)
{
    TempFolder root;
    TempFolder outside;
    write(outside.path() / "precious/data.txt", "keep me");
    write(root.path() / "copy/node_modules/pkg/index.js", "x");
    // Two links at different depths, one to a folder and one to a file. A removal that descended
    // through the first would delete data.txt.
    fs::create_directory_symlink(outside.path() / "precious", root.path() / "copy/node_modules/pkg/escape");
    fs::create_symlink(outside.path() / "precious/data.txt", root.path() / "copy/node_modules/file-link");

    ASSERT_TRUE(hygiene::remove_below(root.path(), root.path() / "copy/node_modules"));
    EXPECT_FALSE(fs::exists(root.path() / "copy/node_modules"));
    EXPECT_TRUE(fs::exists(root.path() / "copy"));
    EXPECT_TRUE(fs::exists(outside.path() / "precious/data.txt"));
}

TEST(TreeRemoval, ALinkOnTheWayRefusesTheRemoval)
{
    TempFolder root;
    TempFolder outside;
    write(outside.path() / "node_modules/data.txt", "keep me");
    fs::create_directory_symlink(outside.path(), root.path() / "copy");

    // Ordinary path lookup would turn copy/node_modules into the outside folder's node_modules, so
    // the path reads as being below root while its files are not.
    auto removed = hygiene::remove_below(root.path(), root.path() / "copy/node_modules");
    ASSERT_FALSE(removed);
    EXPECT_NE(removed.error().message.find("it is a link"), std::string::npos) << removed.error().message;
    EXPECT_TRUE(fs::exists(outside.path() / "node_modules/data.txt"));
    // The top itself as a link: the link goes, its target stays.
    ASSERT_TRUE(hygiene::remove_below(root.path(), root.path() / "copy"));
    EXPECT_FALSE(fs::is_symlink(root.path() / "copy"));
    EXPECT_TRUE(fs::exists(outside.path() / "node_modules/data.txt"));
    // A path that climbs out with ".." is refused as well.
    EXPECT_FALSE(hygiene::remove_below(root.path(), root.path() / "../x"));
}

TEST(TreeRemoval, AFolderOnAnotherDeviceIsNotEntered)
{
    TempFolder root;
    write(root.path() / "cache/own.txt", "mine");
    fs::create_directories(root.path() / "cache/mounted");
    // The checks run while the tmpfs is mounted and are joined into one bool. The call fails, yet
    // own.txt must be gone: meeting the mount leaves a partly emptied tree, not an untouched one.
    auto held = with_tmpfs_at(root.path() / "cache/mounted", [&] {
        write(root.path() / "cache/mounted/other.txt", "on another device");
        auto removed = hygiene::remove_below(root.path(), root.path() / "cache");
        return !removed && removed.error().message.find("is on another device, so it is kept") != std::string::npos
            && fs::exists(root.path() / "cache/mounted/other.txt") && !fs::exists(root.path() / "cache/own.txt");
    });
    if (held == MountedCheck::NoNamespace)
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(held, MountedCheck::Held);
}

TEST(RealFolders, InsideThroughPlainNames)
{
    TempFolder root;
    TempFolder outside;
    fs::create_directories(root.path() / "a/b");
    fs::create_directories(outside.path() / "b");
    fs::create_directory_symlink(outside.path(), root.path() / "via");
    // This link's target lies inside root, so a check of the resolved path alone would accept it.
    fs::create_directory_symlink(root.path() / "a/b", root.path() / "a/junction");

    struct Case {
        fs::path path;
        bool inside;
    };
    // Root itself is not inside root, and a/../a/b is refused although it names the same folder as
    // a/b, because the names must be plain.
    Case const cases[] = {
        { root.path() / "a/b", true },
        { root.path() / "a", true },
        { root.path(), false },
        { root.path() / "a/../a/b", false },
        { root.path() / "via/b", false },
        { root.path() / "a/junction", false },
        { outside.path() / "b", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(hygiene::is_real_dir_inside(root.path(), c.path), c.inside) << c.path;
}

TEST(Names, KeptCharactersAndSubfolders)
{
    EXPECT_EQ(hygiene::keep_name_chars("a b.c-d_e"), "abc-d_e");
    // The accented letter takes several bytes in UTF-8 and none of them may survive, so the result
    // is empty.
    EXPECT_EQ(hygiene::keep_name_chars(" .é"), "");
    TempFolder root;
    for (auto const* name : { "src", ".git", "node_modules", "vendor", "docs", "build" })
        fs::create_directories(root.path() / name);
    write(root.path() / "file.txt", "x");
    auto names = hygiene::plain_subfolder_names(root.path());
    // Directory iteration has no fixed order, so the names are sorted before the comparison.
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string> { "docs", "src" }));
}
