/*
 * Covers the filter for profile actions and the command behind it. check_profile_args turns a
 * permitted argument list into the agent's command line and answers the others with one fixed
 * message; explain_profile runs the agent and wraps its exit code, output and error text in JSON.
 * The first test walks a table of lists without running an agent, and the second reads back what
 * the fixture's agent was given.
 */
#include "analysis/profile_actions.h"
#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "json/reader.h"
#include "json/writer.h"

#include "orchestration/agent_fixture.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::analysis;

TEST(ProfileActions, OnlyTheAllowedShapesPass)
{
    std::string const refused = "that profile action is not allowed from Settings";
    struct Case {
        std::vector<std::string> args;
        bool allowed;
    };
    // The letter takes two bytes in UTF-8, so this text has 80 characters but 160 bytes. It passes
    // and one more letter fails, which shows that the limit counts characters.
    std::string eighty;
    for (int i = 0; i < 80; ++i)
        eighty += "\u00e9";
    // Lists must match in length as well as in words: show needs --json and nothing after it. The
    // familiarity is matched as text, so "03" fails although "3" passes.
    Case const cases[] = {
        { { "export" }, true },
        { { "show", "--json" }, true },
        { { "show" }, false },
        { { "show", "--json", "x" }, false },
        { { "delete", "--yes" }, true },
        { { "opt-in", "self-description" }, true },
        { { "opt-out", "Sync" }, false },
        { { "reset", "testing", "pytest" }, true },
        { { "reset", "testing", "  -x" }, false },
        { { "reset", "testing", "   " }, false },
        { { "reset", "testing", eighty }, true },
        { { "reset", "testing", eighty + "a" }, false },
        { { "reset", "testing", "a\tb" }, false },
        { { "reset", "cooking", "x" }, false },
        { { "edit", "ai", "agents" }, false },
        { { "edit", "ai", "agents", "--familiarity", "3" }, true },
        { { "edit", "ai", "agents", "--familiarity", "6" }, false },
        { { "edit", "ai", "agents", "--familiarity", "03" }, false },
        { { "edit", "ai", "agents", "--detail", "guided" }, true },
        { { "edit", "ai", "agents", "--detail", "verbose" }, false },
        { {}, false },
    };
    for (auto const& item : cases) {
        auto checked = check_profile_args("/s/agent.mjs", item.args);
        // Calling back() on an empty vector is undefined, so the empty list gets a label of its
        // own.
        EXPECT_EQ(bool(checked), item.allowed) << (item.args.empty() ? "(none)" : item.args.back());
        if (checked) {
            EXPECT_EQ((*checked)[0], "/s/agent.mjs");
            EXPECT_EQ((*checked)[1], "profile");
        } else {
            EXPECT_EQ(checked.error().message, refused);
        }
    }
}

TEST(ProfileActions, RunsTheAgentWithTheKeyOnlyWhereNeeded)
{
    AgentFixture agent;
    AppShell shell;
    auto call = [&](std::string const& args) { return commands::run_now(shell, "explain_profile", R"({"args":)" + args + "}"); };

    auto shown = call(R"(["show","--json"])");
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_TRUE(shown->starts_with(R"({"code":0,"out":)"));
    auto result = json::parse(*shown).value();
    // The agent's output is itself JSON held in a string, so it takes a second parse to reach argv
    // and key.
    auto echo = json::parse(result.find("out")->as_string()).value();
    EXPECT_EQ(json::write_compact(*echo.find("argv")), R"(["profile","show","--json"])");
    // Showing the profile hands the agent an empty key, while the delete below hands it the real
    // one.
    EXPECT_EQ(echo.find("key")->as_string(), "");

    auto deleted = json::parse(*call(R"(["delete","--yes"])")).value();
    EXPECT_EQ(json::parse(deleted.find("out")->as_string())->find("key")->as_string(), AgentFixture::key);

    agent.settings(R"({"STAND_IN_ANALYSIS":{"exit":2,"stdout":"nothing","stderr":"no profile"}})");
    // A failing agent is still a successful reply that carries code 2; a refused list, as in the
    // next call, is an error.
    EXPECT_EQ(*call(R"(["export"])"), R"({"code":2,"out":"nothing","err":"no profile"})");
    EXPECT_EQ(call(R"(["rm","-rf"])").error(), "that profile action is not allowed from Settings");
}
