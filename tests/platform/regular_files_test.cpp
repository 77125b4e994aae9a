#include "platform/regular_files.h"
#include "platform/root_reads.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace ostley;
namespace fs = std::filesystem;

namespace {

// What opening a regular file below a root answered before it was one call: the walk, a component
// at a time, then the check that the file is regular.
std::string walked(fs::path const& root, std::vector<std::string> const& components)
{
    auto opened = platform::join_no_symlink(root.string(), components);
    if (!opened)
        return "refused: " + opened.error().text;
    struct stat info { };
    if (::fstat(opened->get(), &info) != 0 || !S_ISREG(info.st_mode))
        return "refused: not a regular file";
    return "opened";
}

std::string opened(fs::path const& root, std::vector<std::string> const& components)
{
    auto file = platform::open_regular_beneath(root, components);
    if (!file)
        return "refused: " + file.error().message;
    char byte = 0;
    if (::read(file->get(), &byte, 1) != 1 || byte != 'x')
        return "opened the wrong file";
    return "opened";
}

}

// A link anywhere below the root is refused, the root's own path may hold one, and what fails
// fails with the text the walk gave: for each place of a link, a missing name, a folder or a FIFO.
TEST(RegularFiles, OpeningBelowARootAnswersAsTheWalkDid)
{
    TempFolder temp;
    auto real = temp.path() / "real";
    fs::create_directories(real / "a/b");
    std::ofstream(real / "a/b/t.jsonl") << "x";
    std::ofstream(real / "outside.jsonl") << "x";
    fs::create_directory_symlink(real / "a", real / "linked");
    fs::create_directory_symlink(real / "a/b", real / "a/blink");
    fs::create_symlink(real / "a/b/t.jsonl", real / "a/b/link.jsonl");
    ASSERT_EQ(::mkfifo((real / "a/b/fifo").c_str(), 0600), 0);
    fs::create_directory_symlink(real, temp.path() / "root-link");

    struct Case {
        std::vector<std::string> components;
        std::string answer;
    };
    std::vector<Case> const cases {
        { { "a", "b", "t.jsonl" }, "opened" },
        { { "linked", "b", "t.jsonl" }, "refused: symlink" },
        { { "a", "blink", "t.jsonl" }, "refused: symlink" },
        { { "a", "b", "link.jsonl" }, "refused: symlink" },
        { { "a", "b", "missing.jsonl" }, "refused: No such file or directory (os error 2)" },
        { { "a", "missing", "t.jsonl" }, "refused: No such file or directory (os error 2)" },
        { { "a", "b", "t.jsonl", "below" }, "refused: Not a directory (os error 20)" },
        { { "a", "b" }, "refused: not a regular file" },
        { { "a", "b", "fifo" }, "refused: not a regular file" },
        // Not plain names: the walk's answer whatever it is.
        { { "a", "..", "outside.jsonl" }, "opened" },
        { { "a", ".", "b", "t.jsonl" }, "opened" },
    };
    for (auto const& root : { real, temp.path() / "root-link" }) {
        for (auto const& c : cases) {
            auto label = root.filename().string() + "/" + fmt::format("{}", fmt::join(c.components, "/"));
            auto answer = opened(root, c.components);
            EXPECT_EQ(answer, walked(root, c.components)) << label;
            EXPECT_EQ(answer, c.answer) << label;
        }
    }
    EXPECT_TRUE(opened(temp.path() / "missing-root", { "t.jsonl" }).starts_with("refused: "));
}
