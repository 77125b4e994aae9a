#include "analysis/debug_view.h"
#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "json/reader.h"
#include "json/writer.h"

#include "orchestration/agent_fixture.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::analysis;

namespace {

// Folds both arms into one string, so a single comparison shows either the text or the failure: a
// success is passed on unchanged, a failure gets "error: " in front of its message.
std::string outcome(Result<std::string> const& result)
{
    return result ? *result : "error: " + result.error().message;
}

std::string repeat(std::string_view unit, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += unit;
    return text;
}

}

TEST(DebugView, SymptomAndFolderAreCheckedBeforeAnythingRuns)
{
    AgentFixture agent;
    TempFolder project;
    auto folder = project.path().string();
    std::string too_long = "error: the symptom must be one line of at most 300 characters";
    // The folder is missing here as well, yet the blank symptom is what gets reported: the symptom
    // is judged first, and the folder only once the symptom has passed.
    EXPECT_EQ(outcome(run_debug_view(std::nullopt, "/nonexistent/x", "   ")), "error: describe the symptom first");
    EXPECT_EQ(outcome(run_debug_view(std::nullopt, folder, std::string(301, 'a'))), too_long);
    EXPECT_EQ(outcome(run_debug_view(std::nullopt, folder, "two\nlines")), too_long);
    EXPECT_EQ(outcome(run_debug_view(std::nullopt, folder, "a\tb")), too_long);
    EXPECT_EQ(outcome(run_debug_view(std::nullopt, "/nonexistent/x", "slow page")), "error: open a project folder first");

    // 300 characters pass, counted as characters (each "é" is two bytes), spaces around not counted.
    auto letters = repeat("\u00e9", 300);
    auto echo = json::parse(*run_debug_view(std::nullopt, folder, "  " + letters + "  ")).value();
    // Both sides go through the same JSON writer, so spacing cannot differ, but the order of the
    // arguments still counts.
    EXPECT_EQ(json::write_compact(*echo.find("argv")),
        json::write_compact(json::parse(fmt::format(R"(["debug","--format","json","--root","{}","--symptom","{}"])", folder, letters)).value()));
    EXPECT_EQ(echo.find("cwd")->as_string(), folder);
    EXPECT_TRUE(echo.find("key")->is_null()); // no service key for this run
}

TEST(DebugView, TheAgentsAnswer)
{
    AgentFixture agent;
    TempFolder project;
    auto run = [&] { return outcome(run_debug_view(std::nullopt, project.path().string(), "login fails")); };

    // Only the first line of stderr reaches the message, without its "\r".
    agent.settings(R"({"STAND_IN_ANALYSIS":{"exit":1,"stderr":"no symptom index\r\nsecond line\n"}})");
    EXPECT_EQ(run(), "error: debug view failed: no symptom index");
    agent.settings(R"({"STAND_IN_ANALYSIS":{"exit":1}})");
    EXPECT_EQ(run(), "error: debug view failed: no output");
    agent.settings(R"({"STAND_IN_ANALYSIS":{"stdout":"not json at all"}})");
    EXPECT_EQ(run(), "not json at all");

    // The limit is inclusive: exactly debug_output_limit bytes come back whole, and one more gives
    // an error instead of a shortened text.
    std::string exact(debug_output_limit, 'x');
    agent.settings(fmt::format(R"({{"STAND_IN_ANALYSIS":{{"stdout":"{}"}}}})", exact));
    EXPECT_EQ(run().size(), debug_output_limit);
    agent.settings(fmt::format(R"({{"STAND_IN_ANALYSIS":{{"stdout":"{}y"}}}})", exact));
    EXPECT_EQ(run(), "error: debug view output too large");
}

TEST(DebugView, ArchDebugAnswersWithTheTextAsAString)
{
    AgentFixture agent;
    TempFolder project;
    AppShell shell;
    agent.settings(R"({"STAND_IN_ANALYSIS":{"stdout":"{\"findings\":[]}"}})");
    auto answer = commands::run_now(shell, "arch_debug", fmt::format(R"({{"cwd":"{}","symptom":"slow"}})", project.path().string()));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, R"("{\"findings\":[]}")");
    // In the raw string "\n" is still a backslash and an "n"; the line break appears only when the
    // command parses its JSON arguments.
    auto multi = commands::run_now(shell, "arch_debug", fmt::format(R"({{"cwd":"{}","symptom":"a\nb"}})", project.path().string()));
    EXPECT_EQ(multi.error(), "the symptom must be one line of at most 300 characters");
}
