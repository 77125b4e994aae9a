// Checks the table that the build's generator made from tests/assets/fixture/: every file comes back
// byte for byte. This file is added to assets_tests by cmake/assets.cmake together with that table.
#include "platform/asset_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace ostley::platform;
namespace fs = std::filesystem;

namespace {

fs::path fixture()
{
    return fs::path(OSTLEY_TESTS_DIR) / "assets" / "fixture";
}

std::string read_bytes(fs::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

}

TEST(GeneratedAssetTable, HoldsEveryFileOfTheFolderSortedByPath)
{
    // The expected paths are built from the folder itself: each regular file gives a slash and its
    // relative path, so nested dir/empty.txt becomes "/nested dir/empty.txt". Folders give no
    // entry.
    std::vector<std::string> expected;
    for (auto const& entry : fs::recursive_directory_iterator(fixture()))
        if (entry.is_regular_file())
            expected.push_back("/" + fs::relative(entry.path(), fixture()).generic_string());
    // A directory walk has no set order, so this list is sorted; the table's rows are compared as
    // they stand, which puts their order under test too.
    std::ranges::sort(expected);

    std::vector<std::string> paths;
    for (auto const& row : embedded_assets())
        paths.emplace_back(row.path);
    EXPECT_EQ(paths, expected);
    EXPECT_TRUE(set_asset_table(embedded_assets()));
}

TEST(GeneratedAssetTable, EveryFileComesBackWhole)
{
    ASSERT_TRUE(set_asset_table(embedded_assets()));
    for (auto const& row : embedded_assets()) {
        auto asset = find_asset(row.path);
        ASSERT_TRUE(asset) << row.path;
        // substr(1) drops the leading slash. With it left on, the path join would take the row's
        // path as absolute and throw the fixture folder away.
        EXPECT_EQ(asset->bytes, read_bytes(fixture() / std::string(row.path.substr(1)))) << row.path;
        EXPECT_EQ(asset->content_type, content_type_for(row.path)) << row.path;
    }
}

TEST(GeneratedAssetTable, StoresFilesCompressedAndKeepsEmptyOnes)
{
    auto rows = embedded_assets();
    auto blob = std::ranges::find(rows, std::string_view("/assets/blob.wasm"), &EmbeddedAsset::path);
    ASSERT_NE(blob, rows.end());
    // The blob has to shrink to less than a quarter of its size, which stored plain bytes could
    // not do.
    EXPECT_LT(blob->compressed.size(), blob->size / 4);
    auto empty = std::ranges::find(rows, std::string_view("/nested dir/empty.txt"), &EmbeddedAsset::path);
    ASSERT_NE(empty, rows.end());
    EXPECT_EQ(empty->size, 0u);
    ASSERT_TRUE(set_asset_table(rows));
    // The root path is answered with index.html.
    EXPECT_EQ(find_asset("/")->bytes, read_bytes(fixture() / "index.html"));
}
