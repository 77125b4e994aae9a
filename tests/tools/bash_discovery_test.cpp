/*
 * Checks how a bash is chosen and how a script's first line is turned into the command that runs
 * it. find_bash gets its environment and file test as arguments, so a FakeEnv and scripts in a
 * TempFolder decide the result, not the machine's own variables. The remaining tests cover the
 * text steps one by one: reading the first line, judging script words and splitting a shebang.
 */
#include "tools/bash_discovery.h"

#include "tools/search_path.h"

#include "fixtures.h"

using namespace ostley::tools;
using namespace ostley::tools::testing;

namespace {

TEST(FindBash, OverridesThenTheSearchPath)
{
    TempFolder temp;
    auto on_path = temp.script("bin/bash", "exit 0");
    auto chosen = temp.script("custom/bash", "exit 0");
    auto fallback = temp.script("claude/bash", "exit 0");
    // The folder "empty" is never created, so the search has to pass over a missing entry to reach
    // bin.
    auto search_path = temp / "empty" + ":" + temp / "bin";
    struct Case {
        std::optional<std::string> nestrel_shell;
        std::optional<std::string> claude_path;
        std::string bash;
    };
    // NESTREL_SHELL comes first, then the other variable, then the search path. An override that
    // is missing or not executable is passed over without an error.
    std::vector<Case> const cases {
        { chosen, fallback, chosen },
        { temp / "missing", fallback, fallback },
        { temp.write("plain", "not executable"), std::nullopt, on_path },
        { std::nullopt, std::nullopt, on_path },
    };
    for (auto const& c : cases) {
        FakeEnv env;
        if (c.nestrel_shell)
            env.values["NESTREL_SHELL"] = *c.nestrel_shell;
        if (c.claude_path)
            env.values["CLAUDE_CODE_GIT_BASH_PATH"] = *c.claude_path;
        auto found = find_bash(search_path, env.lookup(), is_executable_file);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->bash, c.bash);
        EXPECT_EQ(found->search_path, search_path);
    }
    auto missing = find_bash(temp / "empty", FakeEnv {}.lookup(), is_executable_file);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message,
        "no bash found for this check. Install bash, or set NESTREL_SHELL to the full path of bash, then restart "
        "Ostley.");
}

TEST(ReadFirstLine, AtMost256Bytes)
{
    TempFolder temp;
    temp.write("crlf", "#!/bin/bash\r\necho\n");
    temp.write("blank", "\nsecond\n");
    temp.write("long", std::string(300, 'x'));
    // Each of the two invalid bytes becomes its own U+FFFD.
    temp.write("invalid", "#!\xff\xfe node\n");
    temp.write("empty", "");
    EXPECT_EQ(read_first_line(temp.path(), "crlf"), "#!/bin/bash");
    EXPECT_EQ(read_first_line(temp.path(), "blank"), "");
    EXPECT_EQ(read_first_line(temp.path(), "long"), std::string(256, 'x'));
    EXPECT_EQ(read_first_line(temp.path(), "invalid"), "#!\uFFFD\uFFFD node");
    // An empty file has no first line, unlike "blank", whose first line exists and is empty.
    EXPECT_EQ(read_first_line(temp.path(), "empty"), std::nullopt);
    EXPECT_EQ(read_first_line(temp.path(), "missing"), std::nullopt);
}

TEST(ScriptWords, RelativeScriptsAndBaseNames)
{
    // A script word needs a slash, must not be absolute and must have no extension. A closing dot
    // counts as one, so "scripts/run." fails, but the leading dot of .profile doesn't.
    std::vector<std::pair<std::string, bool>> const scripts {
        { "scripts/check", true },
        { "./run", true },
        { "check", false },
        { "/bin/check", false },
        { "scripts/check.sh", false },
        { "scripts/run.", false },
        { "a/.profile", true },
        { "a/..", true },
    };
    for (auto const& [word, expected] : scripts)
        EXPECT_EQ(is_relative_script(word), expected) << word;

    std::vector<std::pair<std::string, std::string>> const names {
        { "/usr/bin/env", "env" },
        { "/opt/Node", "Node" },
        { "bash", "bash" },
        { "/x/", "" },
    };
    for (auto const& [word, name] : names)
        EXPECT_EQ(program_base_name(word), name) << word;
}

TEST(ShebangCommand, Words)
{
    using Words = std::optional<std::vector<std::string>>;
    // The env program, its -S and assignments such as FOO=1 are skipped, and the interpreter loses
    // its folder but keeps its arguments. An env with nothing after it gives no command.
    std::vector<std::pair<std::string, Words>> const cases {
        { "#!/usr/bin/env -S node --no-warnings", Words({ "node", "--no-warnings" }) },
        { "#!/bin/bash -e", Words({ "bash", "-e" }) },
        { "   #!/bin/sh", Words({ "sh" }) },
        { "#!/usr/bin/env", std::nullopt },
        { "#!/usr/bin/env FOO=1 node", Words({ "node" }) },
        { "#!/usr/bin/python3.11", std::nullopt },
        { "# comment", std::nullopt },
        { "#!", std::nullopt },
        { "#! /usr/bin/env python3 -u x", Words({ "python3", "-u", "x" }) },
    };
    for (auto const& [line, words] : cases)
        EXPECT_EQ(shebang_command(line), words) << line;
}

}
