/*
 * Proves that a shell function is offered for a tool just when the shell would not find it by
 * name, and that such a function works in a real shell. One test runs a table against fake files;
 * the other writes a script and lets /bin/sh run it.
 */
#include "tools/shell_function_alias.h"

#include "fixtures.h"
#include "platform/process.h"
#include "tools/search_path.h"

using namespace ostley::tools;
using namespace ostley::tools::testing;

namespace {

// Ignores the name it is asked for, so each case fixes the answer by itself.
ToolResolver resolves_to(std::optional<std::string> command)
{
    return [command](std::string_view) { return command; };
}

}

TEST(ShellFunctionAlias, OnlyForAToolTheShellWouldNotFindByItsName)
{
    struct Case {
        std::string what;
        std::optional<std::string> resolved;
        std::set<std::string> files; // what the search path holds
        std::optional<std::string> alias;
    };
    std::vector<Case> const cases {
        { "resolved elsewhere", "'/opt/pm/bin/pnpm'", {}, "pnpm() { '/opt/pm/bin/pnpm' \"$@\"; }; " },
        { "a command of several words", "corepack pnpm", {}, "pnpm() { corepack pnpm \"$@\"; }; " },
        { "not resolved", std::nullopt, {}, std::nullopt },
        { "on the search path", "'/opt/pm/bin/pnpm'", { "/usr/local/bin/pnpm" }, std::nullopt },
        { "resolved to its own name", "pnpm", {}, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFiles files { c.files };
        EXPECT_EQ(shell_function_alias("/usr/local/bin:/usr/bin", "pnpm", resolves_to(c.resolved), files.test()),
            c.alias);
    }
}

TEST(ShellFunctionAlias, TheShellRunsTheResolvedCommandWithEveryArgument)
{
    TempFolder temp;
    auto tool = temp.script("it's here/pnpm", "printf '[%s]' \"$@\"");
    // Closes the quote, adds an escaped one and opens it again, the POSIX way to put ' inside
    // single quotes.
    auto quoted = "'" + temp / "it'\\''s here/pnpm" + "'"; // as the previews quote it
    auto alias = shell_function_alias(temp / "empty", "pnpm", resolves_to(quoted), is_executable_file);
    ASSERT_TRUE(alias);

    ostley::platform::SpawnSpec spec;
    spec.program = "/bin/sh";
    // The alias ends in "; ", so the command can follow it directly.
    spec.args = { "-c", *alias + "pnpm run 'two words' \"\"" };
    auto ran = ostley::platform::run_capture(spec, {}, std::nullopt);
    ASSERT_TRUE(ran) << ran.error().message;
    EXPECT_EQ(ran->exit_code, 0) << ran->err;
    // printf repeats its format for each argument, so the last [] proves that the empty one
    // arrived.
    EXPECT_EQ(ran->out, "[run][two words][]");
}
