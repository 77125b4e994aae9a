#include "base/path_text.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace ostley;

// The text join stands in for the path join wherever thousands of paths are made: the two agree.
TEST(PathText, JoinsAsAPathJoinsARelativeName)
{
    struct Case {
        std::string_view folder;
        std::string_view name;
        std::string_view joined;
    };
    Case const cases[] = {
        { "/home/me/.claude/projects", "-w", "/home/me/.claude/projects/-w" },
        { "/home/me/", "a.jsonl", "/home/me/a.jsonl" },
        { "/", "tmp", "/tmp" },
        { "", "a.jsonl", "a.jsonl" },
        { "relative/.", "a", "relative/./a" },
        { "root", "sub/file", "root/sub/file" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(joined_path(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
        EXPECT_EQ(joined_path(c.folder, c.name), (std::filesystem::path(c.folder) / c.name).native()) << c.folder << " + " << c.name;
    }
}
