/*
 * Checks how spec requests become agent command lines and how the agent's output becomes a reply.
 * The first tests call the argument builders and the view parser directly, with no process
 * involved. The last one sends the same requests through the dispatcher to an agent whose exit
 * code and output are set by the fixture, and reads back the arguments, key and folder it
 * received.
 */
#include "analysis/debug_view.h"
#include "analysis/spec_cmds.h"
#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "json/reader.h"
#include "json/writer.h"

#include "orchestration/agent_fixture.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::analysis;

namespace {

// The bar marks where one argument ends, so an answer with spaces or a line break can be seen to
// stay a single argument.
std::string joined(std::vector<std::string> const& args)
{
    std::string text;
    for (auto const& arg : args)
        text += (text.empty() ? "" : "|") + arg;
    return text;
}

// Folds success and failure into one string, so that a table needs just one expected column. The
// "ok: " prefix keeps an argument list from being mistaken for an error message.
std::string error_of(Result<std::vector<std::string>> const& result)
{
    return result ? std::string("ok: ") + joined(*result) : result.error().message;
}

}

TEST(SpecCommands, ShowTargets)
{
    struct Case {
        std::optional<std::string> target;
        std::string expected;
    };
    // A blank target means the same as none, and outer spaces are trimmed. The .md ending matches
    // in either case and an accepted path is passed on unchanged, "./" included. Paths that climb
    // out, are absolute or carry a drive letter are refused, as is "-x.md", which a command line
    // could take for an option.
    std::vector<Case> cases {
        { std::nullopt, "ok: b|spec|show|--json" },
        { "   ", "ok: b|spec|show|--json" },
        { "  f-login-2 ", "ok: b|spec|show|f-login-2|--json" },
        { "docs/SPEC.MD", "ok: b|spec|show|docs/SPEC.MD|--json" },
        { "./SPEC.md", "ok: b|spec|show|./SPEC.md|--json" },
        { "notes.txt", "not a flow id or project SPEC.md: notes.txt" },
        { "../SPEC.md", "not a flow id or project SPEC.md: ../SPEC.md" },
        { "/etc/SPEC.md", "not a flow id or project SPEC.md: /etc/SPEC.md" },
        { "\\x\\SPEC.md", "not a flow id or project SPEC.md: \\x\\SPEC.md" },
        { "C:SPEC.md", "not a flow id or project SPEC.md: C:SPEC.md" },
        { "-x.md", "not a flow id or project SPEC.md: -x.md" },
        { "F-login", "not a flow id or project SPEC.md: F-login" },
    };
    for (auto const& item : cases)
        EXPECT_EQ(error_of(spec_show_args("b", item.target)), item.expected) << item.target.value_or("(none)");
}

TEST(SpecCommands, FlowIdsQuestionIdsAndAnswers)
{
    EXPECT_TRUE(is_spec_flow_id("f-"));
    // The longest flow id is 48 characters: "f-" and 46 more. The first bad value below has 47
    // after the prefix and fails.
    EXPECT_TRUE(is_spec_flow_id("f-" + std::string(46, 'a')));
    for (std::string bad : { "f-" + std::string(47, 'a'), std::string("F-x"), std::string("f-a_b"), std::string("f-a b"), std::string("g-x") })
        EXPECT_EQ(error_of(spec_answer_args("b", bad, "yes")), "not a flow id: " + bad);

    // Outer blanks are trimmed, but the line break inside the answer is kept.
    EXPECT_EQ(error_of(spec_answer_args("b", "f-1", "  two\nlines  ")), "ok: b|spec|answer|f-1|two\nlines");
    // An answer that starts with a dash could be read as an option. Tab, carriage return and
    // U+0085 are control characters, and they are refused although a line feed is allowed.
    for (std::string bad : { "", "   ", "-rf", "a\tb", "a\rb", "a\u0085b" })
        EXPECT_EQ(error_of(spec_answer_args("b", "f-1", bad)), "invalid answer") << bad;

    EXPECT_EQ(error_of(spec_clarify_args("b", "f-1", "Q-1", " yes ")), "ok: b|spec|answer|f-1|Q-1|yes");
    // One to four digits are accepted, and leading zeros are passed on as written. "Q-12345" below
    // has five and fails.
    EXPECT_EQ(error_of(spec_clarify_args("b", "f-1", "Q-0042", "yes")), "ok: b|spec|answer|f-1|Q-0042|yes");
    // The flow id and the answer are bad here too, so the message shows that the question id is
    // checked first.
    for (std::string bad : { "Q-", "Q-12345", "q-1", "Q-1a" })
        EXPECT_EQ(error_of(spec_clarify_args("b", "F-bad", bad, "")), "not a question id: " + bad);
    EXPECT_EQ(error_of(spec_clarify_args("b", "F-bad", "Q-1", "yes")), "not a flow id: F-bad");
}

TEST(SpecCommands, ReadingTheView)
{
    // Turns the three outputs of a finished agent run into one string: the parsed JSON written
    // compactly, or the error.
    auto view = [](std::int64_t code, std::string out, std::string err) -> std::string {
        auto result = parse_spec_view(SpecAgentOutput { std::move(out), code, std::move(err) });
        return result ? json::write_compact(*result) : "error: " + result.error().message;
    };
    EXPECT_EQ(view(0, "{\"a\":1}\n", ""), R"({"a":1})");
    // Text after the JSON value makes the whole output invalid; it isn't dropped.
    EXPECT_TRUE(view(0, "{\"a\":1} x\n", "").starts_with("error: bad spec view: "));
    // Exit code 2 answers null, and neither output is looked at: "whatever" is not JSON, yet there
    // is no error.
    EXPECT_EQ(view(2, "whatever", "ignored"), "null");
    // The error is the last line of stderr without its line ending. With an empty stderr a fixed
    // message takes its place.
    EXPECT_EQ(view(1, "", "first\nsecond\r\n"), "error: second");
    EXPECT_EQ(view(1, "", ""), "error: spec show failed");
}

TEST(SpecCommands, RunTheAgentThroughTheDispatcher)
{
    AgentFixture agent;
    TempFolder project;
    AppShell shell;
    // The text in rest is pasted in right after the folder, so it has to be empty or begin with a
    // comma.
    auto call = [&](std::string_view name, std::string const& rest) {
        return commands::run_now(shell, name, fmt::format(R"({{"cwd":"{}"{}}})", project.path().string(), rest));
    };

    // The view is the agent's JSON; the keyless run gets neither key nor address.
    auto shown = call("spec_view", R"(,"target":null)");
    ASSERT_TRUE(shown) << shown.error();
    auto echo = json::parse(*shown).value();
    EXPECT_EQ(json::write_compact(*echo.find("argv")), R"(["spec","show","--json"])");
    EXPECT_TRUE(echo.find("key")->is_null());
    EXPECT_EQ(echo.find("cwd")->as_string(), project.path().string());
    EXPECT_EQ(call("spec_view", R"(,"target":"../SPEC.md")").error(), "not a flow id or project SPEC.md: ../SPEC.md");

    agent.settings(R"({"STAND_IN_ANALYSIS":{"exit":3}})");
    // For spec_answer and spec_clarify the agent's exit code is the reply, so 3 is a result here
    // and not an error. spec_view gives the codes meaning instead, as the next two settings show.
    EXPECT_EQ(*call("spec_answer", R"(,"flowId":"f-1","answer":"yes")"), "3");
    EXPECT_EQ(*call("spec_clarify", R"(,"flowId":"f-1","qid":"Q-1","answer":"yes")"), "3");
    agent.settings(R"({"STAND_IN_ANALYSIS":{"exit":2}})");
    EXPECT_EQ(*call("spec_view", ""), "null");
    agent.settings(R"({"STAND_IN_ANALYSIS":{"exit":1,"stderr":"one\nno such flow\n"}})");
    EXPECT_EQ(call("spec_view", R"(,"target":"f-1")").error(), "no such flow");

    // The clarifying answer runs with the key; without one it stops before the agent starts.
    auto echo_file = agent.home() / "echo.json";
    // These commands reply with the exit code alone, so the agent writes what it was given to a
    // file for the test to read.
    agent.settings(fmt::format(R"({{"STAND_IN_ANALYSIS":{{"echo_file":"{}"}}}})", echo_file.string()));
    EXPECT_EQ(*call("spec_clarify", R"(,"flowId":"f-1","qid":"Q-1","answer":" yes ")"), "0");
    auto keyed = json::parse(read_file(echo_file)).value();
    EXPECT_EQ(json::write_compact(*keyed.find("argv")), R"(["spec","answer","f-1","Q-1","yes"])");
    EXPECT_EQ(keyed.find("key")->as_string(), AgentFixture::key);
    agent.sign_out();
    EXPECT_FALSE(call("spec_clarify", R"(,"flowId":"f-1","qid":"Q-1","answer":"yes")"));
    // Still signed out, but spec_answer runs without a key and so succeeds where spec_clarify has
    // just failed.
    EXPECT_EQ(call("spec_answer", R"(,"flowId":"f-1","answer":"yes")").value(), "0");

    auto relative = commands::run_now(shell, "spec_answer", R"({"cwd":"rel/x","flowId":"f-1","answer":"yes"})");
    EXPECT_EQ(relative.error(), "not a project folder: rel/x");
}
