#include "analysis/manifest_cmds.h"
#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "json/reader.h"

#include "orchestration/agent_fixture.h"

#include <gtest/gtest.h>

#include <signal.h>

using namespace ostley;
using namespace ostley::analysis;

TEST(ManifestCommands, FieldNames)
{
    for (auto const* good : { "stack.language", "a.b_c.d" })
        EXPECT_TRUE(is_manifest_field(good)) << good;
    std::string long_field(32, 'a');
    long_field += "." + std::string(32, 'b');
    for (std::string bad : { std::string("stack"), std::string("stack.v2"), std::string("Stack.x"), std::string("a-b.c"), std::string("a..b"),
             std::string(".a"), std::string("a."), long_field })
        EXPECT_FALSE(is_manifest_field(bad)) << bad;
}

TEST(ManifestCommands, RunTheAgentWithOrWithoutTheKey)
{
    AgentFixture agent;
    TempFolder project;
    TableShell shell;
    auto call = [&](std::string_view name, std::string const& extra = "") {
        return commands::run_now(shell, name, fmt::format(R"({{"cwd":"{}"{}}})", project.path().string(), extra));
    };

    auto shown = call("manifest_show");
    ASSERT_TRUE(shown) << shown.error();
    auto result = json::parse(*shown).value();
    EXPECT_EQ(result.find("code")->as_u64(), 0u);
    auto echo = json::parse(result.find("out")->as_string()).value();
    EXPECT_EQ(json::write_compact(*echo.find("argv")), R"(["assurance","manifest","show","--json"])");
    EXPECT_EQ(echo.find("cwd")->as_string(), project.path().string());
    EXPECT_EQ(echo.find("key")->as_string(), AgentFixture::key);
    EXPECT_TRUE(shown->starts_with(R"({"code":0,"err":"","out":)"));

    auto confirmed = json::parse(*call("manifest_confirm", R"(,"field":"stack.language")")).value();
    EXPECT_EQ(json::write_compact(*json::parse(confirmed.find("out")->as_string())->find("argv")),
        R"(["assurance","manifest","confirm","stack.language"])");
    EXPECT_EQ(call("manifest_confirm", R"(,"field":"Stack")").error(), "not a manifest field: Stack");
    EXPECT_FALSE(call("manifest_confirm")); // no field: refused before any child starts

    agent.sign_out();
    auto unsigned_show = json::parse(*call("manifest_show")).value();
    EXPECT_TRUE(json::parse(unsigned_show.find("out")->as_string())->find("key")->is_null());
    EXPECT_TRUE(call("manifest_proposals").error().starts_with("sign in to Ostley to list manifest proposals ("));
    EXPECT_TRUE(call("manifest_confirm", R"(,"field":"a.b")").error().starts_with("sign in to Ostley to confirm a manifest field ("));

    auto missing = commands::run_now(shell, "manifest_confirm", R"({"cwd":"/nonexistent/x","field":"Bad"})");
    EXPECT_EQ(missing.error(), "not a project folder: /nonexistent/x");
}

TEST(ManifestCommands, ExitCodesBytesAndTheTimeLimit)
{
    AgentFixture agent;
    TempFolder project;
    agent.settings(R"({"STAND_IN_ANALYSIS":{"exit":1,"stderr":"no manifest yet\n","stdout_bytes":[111,107,255]}})");
    auto failed = run_manifest_command(std::nullopt, project.path().string(), ManifestShow {});
    ASSERT_TRUE(failed) << failed.error().message;
    EXPECT_EQ(failed->code, 1);
    EXPECT_EQ(failed->err, "no manifest yet\n");
    EXPECT_EQ(failed->out, "ok\uFFFD");

    // An agent that never answers is stopped at the limit, with the child it started. The stand-in
    // starts that child once node has loaded it, which on a busy machine can take longer than the
    // limit: a try stopped before it shows no child to look for, so it is made again with a longer limit.
    auto child_pid_file = project.path() / "child.pid";
    agent.settings(fmt::format(R"({{"STAND_IN_ANALYSIS":{{"hang":true,"child_pid_file":"{}"}}}})", child_pid_file.string()));
    for (std::chrono::seconds limit { 2 }; limit <= std::chrono::seconds(16); limit *= 2) {
        auto stopped = run_manifest_command(std::nullopt, project.path().string(), ManifestShow {}, limit);
        ASSERT_FALSE(stopped);
        EXPECT_EQ(stopped.error().message, fmt::format("the agent did not answer within {} s; Ostley stopped it", limit.count()));
        if (!std::filesystem::exists(child_pid_file))
            continue;
        auto child = std::stoi(read_file(child_pid_file));
        EXPECT_TRUE(eventually([&] { return ::kill(child, 0) != 0; }));
        return;
    }
    FAIL() << "the stand-in never got as far as starting its child";
}
