/*
 * Checks how images in a project folder are recognised, gathered and reported. Real trees are
 * built in temporary folders, with modification times set by hand where the order matters. The
 * tests collect images directly and compare names, paths and times, and the last one asks for the
 * same list through the command dispatcher.
 */
#include "analysis/task_images.h"
#include "commands/dispatcher.h"
#include "support/app_shell.h"

#include "analysis/image_fixtures.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ostley;
using namespace ostley::analysis;

namespace {

// Sorting drops the newest-first order, so this serves the tests that ask which images were found
// and not in what order.
std::vector<std::string> names_of(std::vector<TaskImage> const& images)
{
    std::vector<std::string> names;
    for (auto const& image : images)
        names.push_back(image.name);
    std::ranges::sort(names);
    return names;
}

}

TEST(ImageNames, ByExtensionInAnyCase)
{
    struct Case {
        char const* name;
        char const* mime; // nullptr: not an image
    };
    // The last extension decides, in any mix of cases, so "shot.png.txt" is no image. The name
    // needs something before the dot, which rules out ".png", and a byte outside ASCII has to fall
    // through as unknown.
    Case const cases[] = {
        { "shot.PNG", "image/png" },
        { "a.JpEg", "image/jpeg" },
        { "b.jpg", "image/jpeg" },
        { "c.gif", "image/gif" },
        { "d.webp", "image/webp" },
        { "e.Svg", "image/svg+xml" },
        { "shot.png.txt", nullptr },
        { "png", nullptr },
        { ".png", nullptr },
        { "shot.", nullptr },
        { "shot.bmp", nullptr },
        { "shot.\xff", nullptr },
    };
    for (auto const& c : cases) {
        auto mime = image_mime_type(c.name);
        if (c.mime)
            EXPECT_EQ(mime, std::optional<std::string_view>(c.mime)) << c.name;
        else
            EXPECT_FALSE(mime) << c.name;
    }
}

TEST(TaskImages, SkipsToolFoldersAndDotFoldersButNotOtherCases)
{
    TempFolder root;
    auto const& w = root.path();
    // "Build" and "Out" are kept while "build" and "out" are skipped, so the folder names are
    // compared in exact case and the tree needs a case-sensitive file system.
    for (auto const* rel : { "top.png", "Build/kept.png", "Out/kept2.jpg", "docs/deep/a.svg", "node_modules/x/no1.png", ".cache/no2.png",
             "dist/no3.png", "build/no4.png", "out/no5.png", "target/no6.png", "vendor/no7.png", "coverage/no8.png", "notes.txt" })
        write_file(w / rel, "x");
    EXPECT_EQ(names_of(collect_task_images(w.string())), (std::vector<std::string> { "a.svg", "kept.png", "kept2.jpg", "top.png" }));
}

TEST(TaskImages, WalksEightLevelsAndNoFolderLinks)
{
    TempFolder root;
    TempFolder elsewhere;
    auto const& w = root.path();
    // The eight levels include the root: root plus folders 1 to 7 are read. Folder 8 would be the
    // ninth, so level8.png is not found.
    write_file(w / "1/2/3/4/5/6/7/level7.png", "x");
    write_file(w / "1/2/3/4/5/6/7/8/level8.png", "x");
    write_file(elsewhere.path() / "outside.png", "x");
    std::filesystem::create_directory_symlink(elsewhere.path(), w / "linked");
    // This link points back at the root. If it were followed, level7.png could turn up a second
    // time.
    std::filesystem::create_directory_symlink(w, w / "1" / "loop");
    EXPECT_EQ(names_of(collect_task_images(w.string())), (std::vector<std::string> { "level7.png" }));
}

TEST(TaskImages, KeepsTheSixtyNewestNewestFirst)
{
    TempFolder root;
    for (int i = 0; i < 70; ++i) {
        // Zero padding gives the names s00 to s69, and a higher number means a newer file.
        auto path = root.path() / fmt::format("shots/s{:02}.png", i);
        write_file(path, "x");
        set_mtime_seconds(path, 1'700'000'000 + i);
    }
    auto images = collect_task_images(root.path().string());
    ASSERT_EQ(images.size(), 60u);
    EXPECT_EQ(images.front().name, "s69.png");
    EXPECT_EQ(images.front().mtime_ms, 1'700'000'069'000u);
    EXPECT_EQ(images.front().path, (root.path() / "shots/s69.png").string());
    // Seventy images less the ten oldest, s00 to s09, leave s10 as the last.
    EXPECT_EQ(images.back().name, "s10.png");
}

TEST(TaskImages, StopsDescendingOnceEnoughAreFound)
{
    // Two sibling folders of 250 images each, their times interleaved: whichever is read first gathers
    // enough, so the other is never read and all 60 newest come from one folder.
    TempFolder root;
    for (int i = 0; i < 250; ++i) {
        for (int side = 0; side < 2; ++side) {
            auto path = root.path() / (side ? "b" : "a") / fmt::format("s{:03}.png", i);
            write_file(path, "x");
            // Image i gets offset 2i in folder a and 2i + 1 in folder b. If both folders were
            // read, the 60 newest would be 30 from each, so finding a single folder proves that
            // the other one wasn't gathered.
            set_mtime_seconds(path, 1'700'000'000 + 2 * i + side);
        }
    }
    auto images = collect_task_images(root.path().string());
    ASSERT_EQ(images.size(), 60u);
    auto folder = std::filesystem::path(images.front().path).parent_path();
    for (auto const& image : images)
        EXPECT_EQ(std::filesystem::path(image.path).parent_path(), folder) << image.path;
}

TEST(TaskImages, TheCommandAnswersTheRecordsAndAnEmptyListForNothing)
{
    TempFolder root;
    write_file(root.path() / "shot.png", "x");
    set_mtime_seconds(root.path() / "shot.png", 1'700'000'000);
    AppShell shell;
    auto answer = commands::run_now(shell, "list_task_images", fmt::format(R"({{"cwd":"{}"}})", root.path().string()));
    ASSERT_TRUE(answer) << answer.error();
    // The time is given in milliseconds, so 1,700,000,000 seconds becomes 1700000000000.
    EXPECT_EQ(*answer, fmt::format(R"([{{"path":"{}/shot.png","name":"shot.png","mtime_ms":1700000000000}}])", root.path().string()));
    // A folder that doesn't exist gives an empty list, not an error. The "?" would show up if the
    // command failed.
    EXPECT_EQ(commands::run_now(shell, "list_task_images", R"({"cwd":"/no/such/folder"})").value_or("?"), "[]");
    // Leaving out cwd altogether is an error.
    EXPECT_FALSE(commands::run_now(shell, "list_task_images", "{}"));
}
