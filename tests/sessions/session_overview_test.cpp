#include "sessions/session_overview.h"

#include "json/json.h"
#include "sessions/session_home.h"
#include "sessions/session_touched.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::sessions;

namespace {

// A session whose shell calls ran `commands` in order, each answered (`failed` marks errors).
json::Value with_shell_calls(std::vector<std::pair<std::string, bool>> const& commands, json::Object extra = {})
{
    json::Array calls;
    json::Array results;
    int n = 0;
    for (auto const& [command, failed] : commands) {
        auto id = "b" + std::to_string(n++);
        calls.push_back(object({ { "type", "tool_use" }, { "id", id }, { "name", "bash" }, { "input", object({ { "command", command } }) } }));
        results.push_back(object({ { "type", "tool_result" }, { "toolUseId", id }, { "isError", failed } }));
    }
    json::Object members { { "messages", array({ message("assistant", array(calls)), message("user", array(results)) }) } };
    for (auto& member : extra)
        members.push_back(std::move(member));
    return object(std::move(members));
}

std::vector<std::string> checks_of(HistoryOverview const& overview)
{
    std::vector<std::string> out;
    for (auto const& check : overview.checks)
        out.push_back(fmt::format("{}|{}|{}|{}", check.kind, check.command, check.ok, check.runs));
    return out;
}

}

TEST(HistoryOverview, ClassifiesTheChecksASessionRan)
{
    SessionHome home;
    struct Case {
        std::string command;
        std::string check; // "kind|command" or "" for none
    };
    Case const cases[] = {
        { "cd app && npm test 2>&1 | tail -20", "tests|npm test" },
        { "npm run lint", "lint|npm run lint" },
        { "pnpm type-check", "types|pnpm type-check" },
        { "cargo check", "types|cargo check" },
        { "npx tsc --noEmit", "types|npx tsc --noEmit" },
        { "python -m pytest -q", "tests|python -m pytest -q" },
        { "cargo clippy", "lint|cargo clippy" },
        { "go build ./...", "build|go build ./..." },
        { "pip install pytest", "" },
        { "npm install && echo done", "" },
        { "npm install && npm test", "tests|npm test" },
        { "grep -r pytest .", "" },
        { "echo npm test", "" },
        { "npm run", "" },
        { "npm run test:unit", "" },
        { "npm test > /dev/null", "tests|npm test" },
        { "npm test > out.txt", "tests|npm test > out.txt" },
        { "echo 'a; npm test '", "tests|npm test '" }, // quoting is not interpreted
        { "./node_modules/.bin/jest", "" },
        { "Pytest", "" },
        { "API_TOKEN=abc123 npm test", "tests|API_TOKEN=[REDACTED] npm test" },
    };
    for (auto const& c : cases) {
        home.write_session("s", with_shell_calls({ { c.command, false } }));
        auto checks = checks_of(build_history_overview("s"));
        EXPECT_EQ(checks, c.check.empty() ? std::vector<std::string> {} : std::vector<std::string> { c.check + "|true|1" }) << c.command;
    }
    std::string long_command = "npm test -- " + std::string(69, 'a');
    home.write_session("s", with_shell_calls({ { long_command, false } }));
    EXPECT_EQ(build_history_overview("s").checks[0].command, long_command.substr(0, 80) + "\u2026");
}

TEST(HistoryOverview, KeepsTheLatestRunOfEachKind)
{
    SessionHome home;
    home.write_session("s", with_shell_calls({ { "npm test", true }, { "npm test", false }, { "npm run build", true } },
                                { { "createdAt", 1'700'000'000'000 }, { "updatedAt", -1 }, { "usage", object({ { "inputTokens", 10 }, { "outputTokens", 1.5e12 }, { "costUsd", 2 } }) } }));
    auto overview = build_history_overview("s");
    EXPECT_EQ(checks_of(overview), (std::vector<std::string> { "tests|npm test|true|2", "build|npm run build|false|1" }));
    EXPECT_EQ(json::to_compact(overview), R"({"startedMs":1700000000000,"endedMs":null,"inputTokens":10,"outputTokens":null,"costUsd":2.0,"checks":[)"
                                          R"({"kind":"tests","command":"npm test","ok":true,"runs":2},{"kind":"build","command":"npm run build","ok":false,"runs":1}],"writes":[]})");
    // A call whose answer is nowhere is no check.
    auto unanswered = *json::parse_value(R"({"messages":[{"content":[{"type":"tool_use","id":"x","name":"bash","input":{"command":"npm test"}}]}]})");
    home.write_session("u", unanswered);
    EXPECT_TRUE(build_history_overview("u").checks.empty());
    for (auto id : { std::string(129, 'a'), std::string(), std::string("a.b"), std::string("a/b"), std::string("missing") })
        EXPECT_EQ(json::to_compact(build_history_overview(id)),
            R"({"startedMs":null,"endedMs":null,"inputTokens":null,"outputTokens":null,"costUsd":null,"checks":[],"writes":[]})")
            << id;
}

TEST(SessionTouched, JoinsTheAuthoredRecordAndTheSessionsWrites)
{
    SessionHome home;
    auto session = *json::parse_value(R"({"cwd":"/w","messages":[
        {"role":"assistant","content":[
            {"type":"tool_use","id":"1","name":"write_file","input":{"path":"/w/a.txt"}},
            {"type":"tool_use","id":"2","name":"edit_file","input":{"file_path":"/w/a.txt"}},
            {"type":"tool_use","id":"3","name":"edit","input":{"path":"/elsewhere/b.txt"}},
            {"type":"tool_use","id":"4","name":"write_file","input":{"path":"/w/failed.txt"}},
            {"type":"tool_use","id":"5","name":"write_file","input":{"path":"/w/unanswered.txt"}},
            {"type":"tool_use","id":"6","name":"write_file","input":{"path":"/w/a.txt"}}]},
        {"role":"user","content":[
            {"type":"tool_result","toolUseId":"1"},{"type":"tool_result","toolUseId":"2"},{"type":"tool_result","toolUseId":"3"},
            {"type":"tool_result","toolUseId":"4","is_error":true},{"type":"tool_result","toolUseId":"6"}]}]})");
    home.write_session("s", session);
    SessionHome::write(home.home() / ".nestrel/ostley/authored/s.json", R"({"written":["first.txt","/w/a.txt"],"later":1})");
    EXPECT_EQ(read_session_touched("s"), (std::vector<std::string> { "first.txt", "/w/a.txt", "a.txt", "/elsewhere/b.txt" }));
    std::vector<std::string> writes;
    for (auto const& record : agent_session_writes("s"))
        writes.push_back(record.name + ":" + record.path);
    EXPECT_EQ(writes, (std::vector<std::string> { "write_file:a.txt", "edit_file:a.txt", "edit:/elsewhere/b.txt", "write_file:a.txt" }));

    // Only the authored record: its paths, and no writes.
    SessionHome::write(home.home() / ".nestrel/ostley/authored/gone.json", R"({"written":["x.txt"]})");
    EXPECT_EQ(read_session_touched("gone"), (std::vector<std::string> { "x.txt" }));
    EXPECT_TRUE(agent_session_writes("gone").empty());
    for (auto id : { "a.b", "a/b", "a\\\\b", "" })
        EXPECT_TRUE(read_session_touched(id).empty() && agent_session_writes(id).empty()) << id;

    // 600 authored paths leave no room for the session's own.
    std::string many = R"({"written":[)";
    for (int i = 0; i < 600; ++i)
        many += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
    SessionHome::write(home.home() / ".nestrel/ostley/authored/s.json", many + "]}");
    auto touched = read_session_touched("s");
    ASSERT_EQ(touched.size(), 500u);
    EXPECT_EQ(touched.back(), "499");

    Provenance provenance { { "kept.txt" }, "old", {} };
    merge_session_provenance(provenance, "s", std::nullopt, home.sessions());
    EXPECT_EQ(provenance.session, "s");
    EXPECT_EQ(provenance.touched, (std::vector<std::string> { "kept.txt", "a.txt", "/elsewhere/b.txt" }));
    merge_session_provenance(provenance, "bad id", std::nullopt, home.sessions());
    EXPECT_EQ(provenance.session, "s");
}
