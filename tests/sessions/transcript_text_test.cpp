#include "sessions/tool_calls.h"
#include "sessions/transcript_text.h"

#include "json/json.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::sessions;

namespace {

json::Value parse(std::string_view text) { return *json::parse_value(text); }

std::string skim_text(std::string_view text)
{
    json::SkimDocument document;
    return document.parse(text) ? content_text(document.root()) : std::string("(not JSON)");
}

bool skim_has_text(std::string_view text)
{
    json::SkimDocument document;
    return document.parse(text) && has_content_text(document.root());
}

}

TEST(ContentText, JoinsTheTextItems)
{
    struct Case {
        std::string content;
        std::string text;
    };
    Case const cases[] = {
        { R"("plain  text ")", "plain  text " },
        { R"([{"type":"text","text":"a"},{"type":"tool_use","id":"1"},{"type":"text","text":"b"}])", "a b" },
        { R"(["a","b"])", "" },
        { R"([{"text":""},{"text":""}])", " " },
        { "null", "" },
        { "5", "" },
        { R"({"text":"x"})", "" },
    };
    for (auto const& c : cases) {
        auto value = parse(c.content);
        EXPECT_EQ(content_text(&value), c.text) << c.content;
        EXPECT_EQ(skim_text(c.content), c.text) << c.content;
        EXPECT_EQ(skim_has_text(c.content), !c.text.empty()) << c.content;
    }
    EXPECT_EQ(content_text(static_cast<json::Value const*>(nullptr)), "");
}

TEST(CommandMarkup, TellsToolMarkupFromPrompts)
{
    struct Case {
        std::string text;
        bool markup;
    };
    Case const cases[] = {
        { "  <command-name>/clear</command-name>", true },
        { "Caveat: the messages below", true },
        { "please look at <local-command-stdout> here", true },
        { "local-command output", true },
        { "command-x", true },
        { "Base directory for this skill: /x", true },
        { "", false },
        { "   ", false },
        { "caveat: lower case", false },
        { "Fix the bug", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(is_command_markup(c.text), c.markup) << c.text;
}

TEST(TitleText, MakesOneShortLine)
{
    EXPECT_EQ(title_text("  <<fix   the\n login\tbug  "), "fix the login bug");
    EXPECT_EQ(title_text(std::string(100, 'a')), std::string(72, 'a'));
    EXPECT_EQ(title_text(std::string(71, 'a').append(" b")), std::string(71, 'a'));
    std::string accents;
    for (int i = 0; i < 100; ++i)
        accents += "\u00e9";
    EXPECT_EQ(title_text(accents), accents.substr(0, 72 * 2)); // characters, not bytes
    EXPECT_EQ(title_text(" \n "), "");
}

TEST(SuccessfulToolCalls, KeepsTheWritesWhoseResultWasNoError)
{
    auto messages = parse(R"([
        {"role":"assistant","content":[
            {"type":"tool_use","id":"a","name":"edit_file","input":{"file_path":"/w/src/a.cpp"}},
            {"type":"tool_use","id":"b","name":"write_file","input":{"path":"/w/b.txt"}},
            {"type":"tool_use","id":"c","name":"write_file","input":{"path":"/elsewhere/c.txt"}},
            {"type":"tool_use","id":"d","name":"write_file","input":{"path":"d.txt"}},
            {"type":"tool_use","id":"e","name":"Edit","input":{"path":"e.txt"}},
            {"type":"tool_use","id":"f","name":"edit","input":{"path":"./f.txt"}},
            {"type":"tool_use","id":"g","name":"write_file","input":{"path":"g.txt"}}]},
        {"role":"user","content":[
            {"type":"tool_result","toolUseId":"a"},
            {"type":"tool_result","tool_use_id":"b","is_error":true},
            {"type":"tool_result","tool_use_id":"c","is_error":"true"},
            {"type":"tool_result","toolUseId":"e"},
            {"type":"tool_result","toolUseId":"x","tool_use_id":"f"},
            {"type":"tool_result","toolUseId":"g","isError":false}]},
        "not a message", {"content":"plain"}])");
    auto records = successful_tool_calls(messages.as_array(), "/w");
    std::vector<std::pair<std::string, std::string>> got;
    for (auto const& r : records)
        got.emplace_back(r.name, r.path);
    // b reported an error, d was never answered, e is no write tool by its exact name, and f's
    // result names it only in the member that `toolUseId` hides.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>> { { "edit_file", "src/a.cpp" }, { "write_file", "/elsewhere/c.txt" }, { "write_file", "g.txt" } }));
}

TEST(SuccessfulToolCalls, StopsAtFiveHundred)
{
    json::Array calls;
    json::Array results;
    for (int i = 0; i < 600; ++i) {
        auto id = std::to_string(i);
        calls.push_back(parse(R"({"type":"tool_use","name":"write_file","id":")" + id + R"(","input":{"path":"f)" + id + R"("}})"));
        results.push_back(parse(R"({"type":"tool_result","toolUseId":")" + id + R"("})"));
    }
    json::Array messages { json::Value(json::Object { { "content", json::Value(calls) } }), json::Value(json::Object { { "content", json::Value(results) } }) };
    auto records = successful_tool_calls(messages, "");
    ASSERT_EQ(records.size(), 500u);
    EXPECT_EQ(records.back().path, "f499");
}

TEST(BashCalls, PairEachShellCallWithItsFirstAnswer)
{
    auto messages = parse(R"([
        {"content":[{"type":"tool_result","tool_use_id":"early","isError":false,"is_error":true}]},
        {"content":[
            {"type":"tool_use","id":"early","name":"bash","input":{"command":"npm test"}},
            {"type":"tool_use","id":"never","name":"bash","input":{"command":"ls"}},
            {"type":"tool_use","id":"upper","name":"Bash","input":{"command":"ls"}},
            {"type":"tool_use","id":"array","name":"bash","input":{"command":["ls"]}},
            {"type":"tool_use","id":"twice","name":"bash","input":{"command":"make"}},
            {"type":"tool_use","id":"text","name":"bash","input":{"command":"cargo build"}}]},
        {"content":[
            {"type":"tool_result","toolUseId":"upper"},
            {"type":"tool_result","toolUseId":"array"},
            {"type":"tool_result","toolUseId":"nope","tool_use_id":"twice","is_error":true},
            {"type":"tool_result","toolUseId":"twice"},
            {"type":"tool_result","toolUseId":"text","isError":"true"}]},
        {"content":"plain"}])");
    std::vector<std::pair<std::string, bool>> got;
    for (auto const& outcome : bash_calls(messages.as_array()))
        got.emplace_back(outcome.command, outcome.failed);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>> { { "npm test", true }, { "make", true }, { "cargo build", false } }));
    EXPECT_TRUE(bash_calls({}).empty());

    CallIds confirmed { "w" };
    auto block = parse(R"({"type":"tool_use","id":"w","name":"edit_file","input":{"file_path":"/r/x"}})");
    EXPECT_EQ(confirmed_write_record(block, "tool_use", confirmed, "/r")->path, "x");
    EXPECT_FALSE(confirmed_write_record(block, "tool_use", CallIds {}, "/r"));
    EXPECT_FALSE(confirmed_write_record(block, "tool_result", confirmed, "/r"));
}
