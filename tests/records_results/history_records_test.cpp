/*
 * Pins the JSON text of session history records, from a single session with its progress up to a
 * page and an overview. Key styles differ: sessions, refs and pages use snake_case, while the
 * overview uses camelCase such as startedMs. An absent cost or message count is written as null
 * and so stays distinct from 0, and a cost that JSON cannot express ends up as null too.
 */
#include "read_texts.h"
#include "sessions/history_records.h"

#include <gtest/gtest.h>

#include <limits>

using namespace ostley;
using namespace ostley::sessions;

TEST(HistoryResults, SessionFullAndEmpty)
{
    // All fields are set to something other than their default, so one that the writer or reader
    // dropped would show up in the text. The progress is consistent in itself: 2 of 4 done is 50
    // percent with 2 left.
    ExternalSession full {
        .key = "claude:abc",
        .id = "abc",
        .source = "claude",
        .title = "Add login",
        .project = "shop",
        .cwd = "/home/u/shop",
        .real_project = "shop",
        .real_cwd = "/home/u/shop",
        .folder_exists = true,
        .updated_ms = 1718000000123,
        .status = "done",
        .msgs = 12,
        .cost = 0.25,
        .model = "opus",
        .path = "/home/u/.claude/projects/x/abc.jsonl",
        .progress = Progress { 50, 2, 4, 2, "build", "Build the form", 3 },
    };
    expect_forms(full,
        R"({"key":"claude:abc","id":"abc","source":"claude","title":"Add login","project":"shop","cwd":"/home/u/shop",)"
        R"("real_project":"shop","real_cwd":"/home/u/shop","folder_exists":true,"updated_ms":1718000000123,"status":"done",)"
        R"("msgs":12,"cost":0.25,"model":"opus","path":"/home/u/.claude/projects/x/abc.jsonl",)"
        R"("progress":{"pct":50,"done":2,"total":4,"left":2,"phase":"build","phase_title":"Build the form","stale":3}})");

    // Here msgs, cost and progress can be absent and give null, whereas model and path are plain
    // text and give an empty string.
    expect_forms(ExternalSession {},
        R"({"key":"","id":"","source":"","title":"","project":"","cwd":"","real_project":"","real_cwd":"","folder_exists":false,)"
        R"("updated_ms":0,"status":"","msgs":null,"cost":null,"model":"","path":"","progress":null})");

    // A progress without a phase keeps both phase keys, as null.
    expect_forms(Progress {}, R"({"pct":0,"done":0,"total":0,"left":0,"phase":null,"phase_title":null,"stale":null})",
        "{\n  \"pct\": 0,\n  \"done\": 0,\n  \"total\": 0,\n  \"left\": 0,\n  \"phase\": null,\n  \"phase_title\": "
        "null,\n  \"stale\": null\n}");
}

TEST(HistoryResults, CostThatIsNotFiniteIsNull)
{
    // JSON has no notation for NaN or the infinities, so writing them out as words would make the
    // whole text unreadable to a strict parser.
    for (double cost : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() }) {
        ExternalSession session;
        session.cost = cost;
        // Searching for the key, its value and the comma after it avoids repeating the whole
        // session text, and the comma shows that the value ends there.
        EXPECT_NE(json::to_compact(session).find(R"("cost":null,)"), std::string::npos);
        HistoryOverview overview;
        overview.cost_usd = cost;
        EXPECT_EQ(
            json::to_compact(overview), R"({"startedMs":null,"endedMs":null,"inputTokens":null,"outputTokens":null,"costUsd":null,"checks":[],"writes":[]})");
    }
    ExternalSession session;
    // A small cost is written in exponent form, without a padding zero as in 1e-07.
    session.cost = 1e-7;
    EXPECT_NE(json::to_compact(session).find(R"("cost":1e-7,)"), std::string::npos);
}

TEST(HistoryResults, PageRefsAndOverview)
{
    // Only the two ends of the text are compared, as the full text of a default session is pinned
    // in the first test.
    HistoryPage page { { ExternalSession {} }, true };
    auto text = json::to_compact(page);
    EXPECT_TRUE(text.starts_with(R"({"items":[{"key":"",)"));
    EXPECT_TRUE(text.ends_with(R"("progress":null}],"has_more":true})"));
    expect_forms(HistoryPage {}, R"({"items":[],"has_more":false})", "{\n  \"items\": [],\n  \"has_more\": false\n}");

    expect_forms(ExternalSessionRef { "codex", "r-1", "Tidy", 99, 7, "/s/r-1.jsonl" },
        R"({"source":"codex","id":"r-1","title":"Tidy","updated_ms":99,"messages":7,"path":"/s/r-1.jsonl"})");
    expect_forms(ExternalSessionRef {}, R"({"source":"","id":"","title":"","updated_ms":0,"messages":0,"path":""})");

    HistoryOverview overview { 1000, 5000, 1200, 300, 0.125, { { "tests", "npm test", true, 2 }, { "lint", "eslint .", false, 1 } },
        { { "a.ts", "src/a.ts" } } };
    expect_forms(overview,
        R"({"startedMs":1000,"endedMs":5000,"inputTokens":1200,"outputTokens":300,"costUsd":0.125,)"
        R"("checks":[{"kind":"tests","command":"npm test","ok":true,"runs":2},{"kind":"lint","command":"eslint .","ok":false,"runs":1}],)"
        R"("writes":[{"name":"a.ts","path":"src/a.ts"}]})");
    expect_forms(HistoryOverview {}, R"({"startedMs":null,"endedMs":null,"inputTokens":null,"outputTokens":null,"costUsd":null,"checks":[],"writes":[]})",
        "{\n  \"startedMs\": null,\n  \"endedMs\": null,\n  \"inputTokens\": null,\n  \"outputTokens\": null,\n  "
        "\"costUsd\": null,\n"
        "  \"checks\": [],\n  \"writes\": []\n}");
    EXPECT_EQ(json::to_compact(std::vector<WriteRecord> {}), "[]");
}
