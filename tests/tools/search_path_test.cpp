#include "tools/search_path.h"

#include "fixtures.h"

using namespace ostley::tools;
using ostley::tools::testing::FakeFiles;

namespace {

struct MergeCase {
    std::string first;
    std::string second;
    char separator;
    std::vector<std::string> entries;
};

TEST(SearchPathEntries, KeepsFirstSpellingAndDropsRepeats)
{
    std::vector<MergeCase> const cases {
        { "C:\\Tools\\;C:\\Git\\cmd", "c:\\tools;D:\\bin", ';', { "C:\\Tools\\", "C:\\Git\\cmd", "D:\\bin" } },
        { ";C:\\a;;C:\\b;", "", ';', { "C:\\a", "C:\\b" } },
        { " C:\\a ;C:\\a", "", ';', { " C:\\a ", "C:\\a" } },
        { "C:\\ÄPFEL", "c:\\äpfel\\", ';', { "C:\\ÄPFEL" } },
        { "\\\\;/", "", ';', { "\\\\" } },
        { "/usr/Bin:/usr/bin", "/usr/bin/", ':', { "/usr/Bin", "/usr/bin", "/usr/bin/" } },
        { "", "", ':', {} },
    };
    for (auto const& c : cases)
        EXPECT_EQ(unique_path_entries(c.first, c.second, c.separator), c.entries) << c.first << " + " << c.second;
}

TEST(SearchPathEntries, MergeJoinsWithTheSeparator)
{
    EXPECT_EQ(merge_search_paths("C:\\Tools;c:\\tools\\;C:\\Git\\cmd", "C:\\TOOLS;D:\\bin", ';'),
        "C:\\Tools;C:\\Git\\cmd;D:\\bin");
    EXPECT_EQ(merge_search_paths("/a:/b", std::nullopt, ':'), "/a:/b");
    EXPECT_EQ(merge_search_paths("/a:/b", "/b:/c", ':'), "/a:/b:/c");
}

TEST(SearchPathEntries, HasGitBashTestsOneCandidate)
{
    FakeFiles files { { "C:\\Git\\usr\\bin\\bash.exe", "C:\\usr\\bin\\bash.exe" } };
    EXPECT_TRUE(has_git_bash("C:\\Git\\\\", files.test()));
    EXPECT_TRUE(has_git_bash("C:\\", files.test()));
    EXPECT_FALSE(has_git_bash("D:\\Git", files.test()));
    EXPECT_EQ(files.tested,
        (std::vector<std::string> {
            "C:\\Git\\usr\\bin\\bash.exe", "C:\\usr\\bin\\bash.exe", "D:\\Git\\usr\\bin\\bash.exe" }));
}

TEST(SearchPathEntries, DottedNumbers)
{
    using Numbers = std::optional<std::vector<std::uint32_t>>;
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
