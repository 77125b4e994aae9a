/*
 * Checks the text rules of a search path: how two lists merge, which entries may be used, how a
 * folder and a name are joined, and how a dotted version is read. Programs are also looked up
 * along such a list, first with made-up files that record which paths were tested, then with real
 * files, links and folders.
 */
#include "tools/search_path.h"

#include "fixtures.h"

#include <filesystem>

using namespace ostley::tools;
using namespace ostley::tools::testing;

namespace {

struct MergeCase {
    std::string first;
    std::string second;
    char separator;
    std::vector<std::string> entries;
};

TEST(SearchPathEntries, KeepsFirstSpellingAndDropsRepeats)
{
    // Entries are compared by their exact text, so a different case, a final slash or a blank
    // makes another entry. Empty entries are dropped: :/a::/b: leaves /a and /b.
    std::vector<MergeCase> const cases {
        { "/usr/Bin:/usr/bin", "/usr/bin/", ':', { "/usr/Bin", "/usr/bin", "/usr/bin/" } },
        { ":/a::/b:", "", ':', { "/a", "/b" } },
        { " /a :/a", "/a", ':', { " /a ", "/a" } },
        { "A,a", "B", ',', { "A", "a", "B" } },
        { "", "", ':', {} },
    };
    for (auto const& c : cases)
        EXPECT_EQ(unique_path_entries(c.first, c.second, c.separator), c.entries) << c.first << " + " << c.second;
}

TEST(SearchPathEntries, MergeJoinsWithTheSeparator)
{
    EXPECT_EQ(merge_search_paths("/a:/b", std::nullopt), "/a:/b");
    EXPECT_EQ(merge_search_paths("/a:/b", "/b:/c"), "/a:/b:/c");
    // The empty entry after the last colon does not turn into a double colon in the joined text.
    EXPECT_EQ(merge_search_paths("/a:/b:", "/b:/c"), "/a:/b:/c");
}

TEST(SearchPathEntries, OnlyAbsoluteFoldersAreUsable)
{
    // An entry has to start with a slash as it stands; blanks are not trimmed, so " /x" is
    // refused.
    std::vector<std::pair<std::string, std::optional<std::string>>> const cases {
        { "/usr/bin", "/usr/bin" },
        { "/", "/" },
        { ".", std::nullopt },
        { "bin", std::nullopt },
        { "./x", std::nullopt },
        { "", std::nullopt },
        { " /x", std::nullopt },
    };
    for (auto const& [entry, usable] : cases)
        EXPECT_EQ(usable_entry(entry), usable) << entry;
    EXPECT_TRUE(usable_entries("::").empty());
    EXPECT_EQ(usable_entries("/usr/bin::bin:./x:/opt/b"), (std::vector<std::string> { "/usr/bin", "/opt/b" }));
}

TEST(SearchPathEntries, JoinFolderWithOneSeparator)
{
    // Extra slashes at the end of the folder shrink to one, and the root keeps its own.
    EXPECT_EQ(join_folder("/usr/bin/", "node"), "/usr/bin/node");
    EXPECT_EQ(join_folder("/usr/bin//", "node"), "/usr/bin/node");
    EXPECT_EQ(join_folder("/", "node"), "/node");
    EXPECT_EQ(join_folder("rel", "node"), "rel/node");
}

TEST(EnvVarNonempty, EmptyIsAbsent)
{
    ScopedEnv empty("OSTLEY_TEST_EMPTY", "");
    ScopedEnv set("OSTLEY_TEST_SET", "value");
    ScopedEnv unset("OSTLEY_TEST_UNSET", std::nullopt);
    EXPECT_EQ(env_var_nonempty("OSTLEY_TEST_EMPTY"), std::nullopt);
    EXPECT_EQ(env_var_nonempty("OSTLEY_TEST_UNSET"), std::nullopt);
    EXPECT_EQ(env_var_nonempty("OSTLEY_TEST_SET"), "value");
}

TEST(FindProgramOnPath, FolderOrderAndOneTestPerFolder)
{
    FakeFiles files { { "/a/tool", "/b/tool", "/b/other" } };
    EXPECT_EQ(find_program_on_path("tool", "/a:/b", files.test()), "/a/tool");
    EXPECT_EQ(find_program_on_path("other", "/a:/b", files.test()), "/b/other");
    EXPECT_EQ(find_program_on_path("tool", "bin:.:/none", files.test()), std::nullopt);
    // Forgets the earlier lookups, so that the list below holds the last search alone: the
    // relative folder was not tested.
    files.tested.clear();
    (void)find_program_on_path("x", "/d:rel:/e/", files.test());
    EXPECT_EQ(files.tested, (std::vector<std::string> { "/d/x", "/e/x" }));
    EXPECT_EQ(find_all_on_path("tool", "/a:/none:/b", files.test()), (std::vector<std::string> { "/a/tool", "/b/tool" }));
}

TEST(FindProgramOnPath, TakesExecutablesOnly)
{
    TempFolder temp;
    auto plain = temp.write("a/tool", "not executable");
    auto tool = temp.script("b/tool", "exit 0");
    auto folder = temp.folder("dir");
    std::filesystem::create_symlink(temp / "missing", temp / "dangling");
    std::filesystem::create_symlink(tool, temp / "link-to-tool");

    EXPECT_TRUE(is_executable_file(tool));
    EXPECT_TRUE(is_executable_file(temp / "link-to-tool"));
    EXPECT_FALSE(is_executable_file(plain));
    EXPECT_FALSE(is_executable_file(folder));
    EXPECT_FALSE(is_executable_file(temp / "dangling"));

    // The file in a has the right name but no executable bit, so the search goes on to b. The
    // second lookup finds nothing because b is a relative entry there.
    EXPECT_EQ(find_program_on_path("tool", temp / "a" + ":" + temp / "b", is_executable_file), tool);
    EXPECT_EQ(find_program_on_path("tool", "b:" + temp / "a", is_executable_file), std::nullopt);
}

TEST(SearchPathEntries, DottedNumbers)
{
    using Numbers = std::optional<std::vector<std::uint32_t>>;
    // A leading plus and zeros are accepted, but a sign without digits is not. 4294967295 is the
    // largest value of 32 bits, so one more is refused and not wrapped. One bad part refuses the
    // whole text.
    std::vector<std::pair<std::string, Numbers>> const cases {
        { "20.11.1", Numbers({ 20, 11, 1 }) },
        { "+7.0", Numbers({ 7, 0 }) },
        { "007.1", Numbers({ 7, 1 }) },
        { "4294967295", Numbers(std::vector<std::uint32_t> { 4294967295u }) },
        { "4294967296", std::nullopt },
        { "20.x", std::nullopt },
        { "20..1", std::nullopt },
        { "20.", std::nullopt },
        { "", std::nullopt },
        { "-1", std::nullopt },
        { "+", std::nullopt },
        { "1.+", std::nullopt },
    };
    for (auto const& [text, numbers] : cases)
        EXPECT_EQ(dotted_numbers(text, '.'), numbers) << text;
}

}
