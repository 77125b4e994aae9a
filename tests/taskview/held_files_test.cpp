#include "tasks/held_files.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace ostley::tasks;

namespace {

std::vector<RowMark> take(ViewFiles& files)
{
    return std::exchange(files.released, {});
}

void hold_with_row(ViewFiles& files, std::string const& path, std::uint64_t row)
{
    view_file_changes(files, path, FileChange::hold("text of " + path), 7);
    files.files.find(path)->second.rows.push_back({ row, 7 });
}

}

TEST(HeldFiles, FortyFilesPerClassTheEarliestSeenGoesFirst)
{
    ViewFiles files;
    for (int i = 0; i < 40; ++i)
        hold_with_row(files, fmt::format("src/f{}.js", i), i);
    for (int i = 0; i < 40; ++i)
        hold_with_row(files, fmt::format("doc{}.md", i), 100 + i);
    EXPECT_TRUE(take(files).empty());

    hold_with_row(files, "src/f40.js", 40);
    EXPECT_EQ(take(files), (std::vector<RowMark> { { 0, 7 } }));
    EXPECT_FALSE(files.files.find("src/f0.js")->second.content);
    EXPECT_EQ(files.held[1].size(), 40u);
    EXPECT_EQ(files.held[0].size(), 40u);

    // A file first seen before all the held ones goes again at once when it is held anew.
    view_file_changes(files, "src/f0.js", FileChange::hold("again"), 5);
    EXPECT_FALSE(files.files.find("src/f0.js")->second.content);
    EXPECT_TRUE(files.files.find("src/f1.js")->second.content);
}

TEST(HeldFiles, KeepForgetAndHoldAgain)
{
    ViewFiles files;
    view_file_changes(files, "never.js", FileChange::forget(), 9);
    EXPECT_TRUE(take(files).empty());
    EXPECT_EQ(files.files.find("never.js")->second.size, 9u);

    hold_with_row(files, "a.js", 3);
    view_file_changes(files, "a.js", FileChange::keep(), 11);
    auto const& a = files.files.find("a.js")->second;
    EXPECT_EQ(a.size, 11u);
    EXPECT_EQ(a.content, "text of a.js");
    view_file_changes(files, "a.js", FileChange::hold("new"), 3);
    EXPECT_EQ(a.content, "new");
    EXPECT_EQ(a.rows.size(), 1u);
    EXPECT_EQ(a.index, 1u);

    view_file_changes(files, "a.js", FileChange::forget(), 0);
    EXPECT_EQ(take(files), (std::vector<RowMark> { { 3, 7 } }));
    EXPECT_TRUE(files.held[1].empty());
    // Paths compare exactly.
    view_file_changes(files, "./a.js", FileChange::hold("x"), 1);
    EXPECT_EQ(files.order.size(), 3u);
}

TEST(HeldFiles, ProseDocuments)
{
    for (auto const* name : { "README.MD", "notes.adoc", "a.mdx", "x.Markdown", "t.txt", "r.rst" })
        EXPECT_TRUE(is_markdown_file(name)) << name;
    for (auto const* name : { "a.md.bak", "", "md", "a.js" })
        EXPECT_FALSE(is_markdown_file(name)) << name;
}

TEST(HeldFiles, RmCommandGroups)
{
    struct Case {
        std::string_view command;
        bool matches;
        std::string_view options;
        std::string_view operands;
    };
    Case const cases[] = {
        { "rm -rf build dist", true, "-rf ", "build dist" },
        { "  rm a.txt", true, "", "a.txt" },
        { "rm -f", true, "", "-f" },
        { "rm -f ", true, "", "-f " },
        { "rm -f  ", true, "-f ", " " },
        { "rm  ", true, "", " " },
        { "rm\u00a0x", true, "", "x" },
        { "git rm x", false, "", "" },
        { "rm", false, "", "" },
        { "rm ", false, "", "" },
        { "rmdir x", false, "", "" },
        { "rm a\nrm b", false, "", "" },
        { "rm a\n", false, "", "" },
        { "rm a\u2028", false, "", "" },
    };
    for (auto const& c : cases) {
        auto matched = match_rm_command(c.command);
        ASSERT_EQ(matched.has_value(), c.matches) << c.command;
        if (matched) {
            EXPECT_EQ(matched->options, c.options) << c.command;
            EXPECT_EQ(matched->operands, c.operands) << c.command;
        }
    }
}

TEST(HeldFiles, PathsRemovedByAShellCommand)
{
    using Paths = std::vector<std::string>;
    struct Case {
        std::string_view command;
        Paths paths;
    };
    Case const cases[] = {
        { "rm -rf build dist", { "build", "dist" } },
        { "rm a && rm b", {} },
        { "rm a; ls", {} },
        { "rm a | cat", {} },
        { "rm *.tmp b?", {} },
        { "rm -- x", { "x" } },
        { "rm -r -f  a\tb", { "a", "b" } },
        { "ls a", {} },
    };
    for (auto const& c : cases)
        EXPECT_EQ(removed_paths_of_command(c.command), c.paths) << c.command;
}
