#include "analysis/codemap.h"
#include "commands/dispatcher.h"
#include "support/app_shell.h"

#include "analysis/tree_fixture.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <thread>

using namespace ostley;
using namespace ostley::analysis;

namespace {

// The maker's command-line tool is not installed here: a stand-in prints its arguments.
struct StandInTool {
    TempFolder bin;
    std::unique_ptr<ScopedEnv> path;

    explicit StandInTool(std::string const& script = "#!/bin/sh\nprintf 'out:%s|' \"$@\"\nprintf 'err' >&2\nexit 3\n")
    {
        fixture::write_file(bin.path(), "nestrel", script);
        std::filesystem::permissions(bin.path() / "nestrel", std::filesystem::perms::owner_all);
        path = std::make_unique<ScopedEnv>("PATH", bin.path().string() + ":" + std::getenv("PATH"));
    }
};

}

TEST(Codemap, PassesTheModeAndTheCanonicalProject)
{
    StandInTool tool;
    TempFolder project;
    fixture::make_folder(project.path(), "-x");
    auto dashed = (project.path() / "-x").string();
    struct Case {
        char const* mode;
        char const* flag;
    };
    for (auto const& c : { Case { "write", "--write|" }, Case { "check", "--check|" }, Case { "Write", "" }, Case { "", "" } }) {
        auto output = run_codemap(project.path().string() + "/./-x", c.mode);
        ASSERT_TRUE(output) << output.error().message;
        EXPECT_EQ(*output, fmt::format("out:tessik|out:codemap|{}out:--|out:{}|err", std::string(c.flag).empty() ? "" : "out:" + std::string(c.flag), dashed));
    }
    // The command hands the project to the code-index tool only once the user said yes to its code
    // going to the code index.
    TempFolder home;
    ScopedEnv nestrel_home("NESTREL_HOME", home.path().string());
    AppShell shell;
    auto args = fmt::format(R"({{"projectPath":"{}","mode":"check"}})", dashed);
    EXPECT_TRUE(commands::run_now(shell, "codemap", args).error().starts_with("The code map was not built and nothing was sent: "));
    ASSERT_TRUE(commands::run_now(shell, "set_project_upload_consent", fmt::format(R"({{"cwd":"{}","code":"yes"}})", dashed)));
    auto reply = commands::run_now(shell, "codemap", args);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, fmt::format(R"("out:tessik|out:codemap|out:--check|out:--|out:{}|err")", dashed));
}

TEST(Codemap, MissingTool)
{
    TempFolder empty_bin;
    ScopedEnv path("PATH", empty_bin.path().string());
    TempFolder project;
    auto output = run_codemap(project.path().string(), "check");
    ASSERT_FALSE(output);
    EXPECT_TRUE(output.error().message.starts_with("nestrel CLI not found (")) << output.error().message;
    EXPECT_TRUE(output.error().message.ends_with("). Install: pip install nestrel"));
}

TEST(Codemap, AToolThatNeverEndsIsStoppedAtTheLimitWithWhatItStarted)
{
    // The stand-in starts a child that would outlive it, hands its pid over through a rename (so it
    // is never read half-written) and waits for ever.
    TempFolder project;
    auto pid_file = project.path() / "child.pid";
    StandInTool tool(fmt::format("#!/bin/sh\nsleep 600 &\necho $! > '{0}.part' && mv '{0}.part' '{0}'\nwait\n", pid_file.string()));

    // A limit that passes before the stand-in got as far as its child shows nothing of the tree, so
    // such a try is made again with a longer one.
    for (std::chrono::seconds limit { 1 }; limit <= std::chrono::seconds(16); limit *= 2) {
        auto started = std::chrono::steady_clock::now();
        auto output = run_codemap_within(project.path().string(), "write", limit);
        auto took = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(output) << *output;
        EXPECT_EQ(output.error().message, fmt::format("the code map did not finish within {} s; Ostley stopped it", limit.count()));
        EXPECT_GE(took, limit);
        EXPECT_LT(took, limit + std::chrono::seconds(10)) << "the tool's output was waited for after it was stopped";
        if (!std::filesystem::exists(pid_file))
            continue;
        int child = std::stoi(fixture::read_file(pid_file));
        bool gone = false;
        for (int i = 0; i < 500 && !gone; ++i) {
            gone = ::kill(child, 0) != 0;
            if (!gone)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(gone) << "the tool's child " << child << " was left running";
        if (!gone)
            ::kill(child, SIGKILL);
        return;
    }
    FAIL() << "the stand-in never started its child";
}
