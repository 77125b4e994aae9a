#include "analysis/codemap.h"
#include "commands/dispatcher.h"
#include "support/app_shell.h"

#include "analysis/tree_fixture.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace ostley;
using namespace ostley::analysis;

namespace {

// The maker's command-line tool is not installed here: a stand-in prints its arguments.
struct StandInTool {
    TempFolder bin;
    std::unique_ptr<ScopedEnv> path;

    StandInTool()
    {
        fixture::write_file(bin.path(), "nestrel", "#!/bin/sh\nprintf 'out:%s|' \"$@\"\nprintf 'err' >&2\nexit 3\n");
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
    AppShell shell;
    auto reply = commands::run_now(shell, "codemap", fmt::format(R"({{"projectPath":"{}","mode":"check"}})", dashed));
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
