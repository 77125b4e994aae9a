/*
 * Checks how a project's stack is turned into a list of needed tools, how version output is judged
 * against a minimum, and which fix or blocking advice follows. Probes are answered from a table,
 * so these verdicts do not depend on the machine. The last test goes through the command
 * dispatcher instead and needs real git, node and npm that are new enough.
 */
#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "support/temp_folder.h"
#include "tools/toolchain_check.h"
#include "json/reader.h"
#include "json/writer.h"

#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::tools;

namespace {

// Answers each probe from a table of command words to answers.
ToolProbe answers(std::map<std::string, std::string> table)
{
    // Joins the words with single spaces to form the key, so { "git", "--version" } looks up "git
    // --version". A command without an entry gives nullopt, which stands for a tool that is not
    // there. The table is moved into the closure, so the probe can outlive this call.
    return [table = std::move(table)](CommandLine const& command) -> std::optional<std::string> {
        std::string words;
        for (auto const& word : command)
            words += (words.empty() ? "" : " ") + word;
        auto it = table.find(words);
        if (it == table.end())
            return std::nullopt;
        return it->second;
    };
}

// Keeps the order of the checks, which the tests compare too.
std::vector<std::string> names(std::vector<ToolStatus> const& statuses)
{
    std::vector<std::string> out;
    for (auto const& status : statuses)
        out.push_back(status.name);
    return out;
}

}

TEST(ToolchainCheck, TheStackDecidesTheTools)
{
    struct Case {
        ProjectStack stack;
        std::vector<std::string> stack_names;
        std::vector<std::string> tools;
    };
    // git is needed even by an empty stack. "RAILS" matches in capitals and brings ruby and bundle
    // along without bundler being listed, but "Rails 7" is another name and adds nothing.
    Case const cases[] = {
        { {}, {}, { "git" } },
        { { { "npm" }, {} }, { "Node.js" }, { "git", "node", "npm" } },
        { { { "bundler" }, { "Rails" } }, { "Ruby on Rails" }, { "git", "ruby", "bundle", "rails" } },
        { { { "bundler" }, {} }, { "Ruby" }, { "git", "ruby", "bundle" } },
        { { {}, { "RAILS" } }, { "Ruby on Rails" }, { "git", "ruby", "bundle", "rails" } },
        { { {}, { "Rails 7" } }, {}, { "git" } },
        { { { "npm", "pip" }, {} }, { "Node.js", "Python" }, { "git", "node", "npm", "python3", "pip3" } },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(project_stack(c.stack), c.stack_names);
        std::vector<std::string> tools;
        for (auto const& spec : required_tools(c.stack))
            tools.push_back(spec.name);
        EXPECT_EQ(tools, c.tools);
    }
    // The lookup is exact: a tool outside the catalogue and a name in the wrong case both give
    // nothing.
    EXPECT_FALSE(tool_catalogue("pnpm"));
    EXPECT_FALSE(tool_catalogue("Git"));
}

TEST(ToolchainCheck, VersionsAndVerdicts)
{
    EXPECT_EQ(read_version("git version 2.43.0.windows.1"), (std::pair { 2u, 43u }));
    EXPECT_EQ(read_version("v20.11.1"), (std::pair { 20u, 11u }));
    // The first major.minor pair wins; the patch level, date and revision after it are ignored.
    EXPECT_EQ(read_version("ruby 3.3.0p0 (2023-12-25 revision 5124f9ac75)"), (std::pair { 3u, 3u }));
    // A number without a dot is no version, and neither is one too large for the unsigned parts of
    // the pair.
    EXPECT_FALSE(read_version("10"));
    EXPECT_FALSE(read_version("99999999999.1"));

    auto node = *tool_catalogue("node");
    auto old = assess_tool(node, "v16.20.2");
    EXPECT_EQ(old.status, "wrong_version");
    EXPECT_EQ(old.installed, "16.20");
    EXPECT_EQ(old.explain, "node 16.20 is installed but this project needs >= 18.0.");
    // The minimum itself is good enough.
    EXPECT_EQ(assess_tool(node, "v18.0.0").status, "ok");
    auto python = *tool_catalogue("python3");
    // Parts are compared as numbers: 9 is less than 10, though as text "3.9" would sort after
    // "3.10".
    EXPECT_EQ(assess_tool(python, "Python 3.9.13").status, "wrong_version");
    EXPECT_EQ(assess_tool(python, "Python 3.10.0").status, "ok");
    // Output without a version cannot meet a minimum, so it counts as the wrong version.
    EXPECT_EQ(
        assess_tool(python, "").explain, "python3 (unknown version) is installed but this project needs >= 3.10.");
    // For git the same unreadable output is fine: the status is ok and the installed version stays
    // empty.
    auto git = assess_tool(*tool_catalogue("git"), "git, no digits");
    EXPECT_EQ(git.status, "ok");
    EXPECT_FALSE(git.installed);
    EXPECT_TRUE(git.fix.empty());
    EXPECT_FALSE(git.blocked_by);
}

TEST(ToolchainCheck, FixesOnLinux)
{
    TempFolder folder;
    // The files in the folder decide the stack: pyproject.toml gives Python even when empty, and
    // the rails gem in the Gemfile makes Ruby into Ruby on Rails.
    std::ofstream(folder.path() / "pyproject.toml") << "";
    std::ofstream(folder.path() / "Gemfile") << "gem 'rails'\n";
    // The second probe of python3 answers when the first does not. The distribution has python3 but
    // no ruby-full package.
    std::vector<std::string> asked;
    auto table = answers({ { "git --version", "git version 2.39.2" }, { "python --version", "Python 3.8.1" },
        { "apt-cache policy python3", "python3:\n  Installed: 3.11.2-1+b1\n  Candidate: 3.11.2-1+b1\n" },
        { "apt-cache policy ruby-full", "ruby-full:\n  Installed: (none)\n  Candidate: (none)\n" } });
    // Notes the package name, the last word of each apt-cache call, before handing the command on
    // to the table.
    auto status = toolchain_status(folder.path().string(), [&](CommandLine const& command) {
        if (command.front() == "apt-cache")
            asked.push_back(command.back());
        return table(command);
    }).value();
    EXPECT_EQ(status.stack, (std::vector<std::string> { "Python", "Ruby on Rails" }));
    EXPECT_EQ(names(status.checks), (std::vector<std::string> { "git", "python3", "pip3", "ruby", "bundle", "rails" }));
    auto const& python = status.checks[1];
    EXPECT_EQ(python.installed, "3.8");
    EXPECT_TRUE(python.fix.empty());
    // A package that needs sudo is not offered as a fix to run; the words name the command for the
    // user instead.
    EXPECT_EQ(python.blocked_by,
        "Install python3 with your distribution's package manager (sudo apt install python3), then check again.");
    EXPECT_EQ(status.checks[2].blocked_by, "Install python3 first \xE2\x80\x94 pip3 comes with it. Then re-check.");
    // The candidate is (none), so no apt command is suggested here.
    EXPECT_EQ(status.checks[3].blocked_by, "Install ruby with your distribution's package manager, then check again.");
    // Each package is asked about once; pip3, which waits for python3, asks nothing.
    EXPECT_EQ(asked, (std::vector<std::string> { "python3", "ruby-full" }));
    // gem installs into the user's own folder without sudo, so this one is a command that can be
    // run.
    EXPECT_EQ(status.checks[4].fix,
        (std::vector<std::vector<std::string>> { { "gem", "install", "--user-install", "bundler" } }));
    EXPECT_FALSE(status.checks[4].blocked_by);

    EXPECT_EQ(toolchain_status((folder.path() / "nope").string(), answers({})).error().message,
        fmt::format("not a directory: {}", (folder.path() / "nope").string()));
}

TEST(ToolchainCheck, FindsWhatThisMachineHas)
{
    TempFolder folder;
    std::ofstream(folder.path() / "package.json") << "{}";
    AppShell shell;
    auto reply = commands::run_now(shell, "toolchain_check", fmt::format(R"({{"cwd":"{}"}})", folder.path().string()));
    ASSERT_TRUE(reply) << reply.error();
    // The reply is a JSON string that itself holds JSON, so it is parsed twice: once here for the
    // text and once below for the value.
    auto text = json::parse(*reply).value().as_string();
    // Stops just before the version, which differs between machines. The text also pins the order
    // of the keys and git as the first check.
    EXPECT_TRUE(text.starts_with(
        R"({"checks":[{"blocked_by":null,"explain":"git (version control) is ready.","fix":[],"installed":")"))
        << text;
    auto value = json::parse(text).value();
    for (auto const& check : value.find("checks")->as_array())
        EXPECT_EQ(check.find("status")->as_string(), "ok") << text;
    EXPECT_EQ(json::write_compact(*value.find("stack")), R"(["Node.js"])");
}
