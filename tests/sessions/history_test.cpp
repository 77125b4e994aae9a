#include "sessions/history.h"

#include "commands/dispatcher.h"
#include "commands/headless_shell.h"
#include "app/startup.h"
#include "sessions/session_home.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::sessions;

namespace {

json::Value own(std::string const& id, std::int64_t updated, json::Object extra = {})
{
    json::Object members { { "id", id }, { "updatedAt", updated }, { "messages", array({ message("user", "Task " + id) }) } };
    for (auto& member : extra)
        members.push_back(std::move(member));
    return object(std::move(members));
}

json::Value claude_line(std::string const& text, json::Object extra = {})
{
    json::Object members { { "cwd", "/w" }, { "message", object({ { "role", "user" }, { "content", text } }) } };
    for (auto& member : extra)
        members.push_back(std::move(member));
    return object(std::move(members));
}

json::Value codex_lines_user(std::string const& text)
{
    return object({ { "type", "message" }, { "payload", object({ { "role", "user" }, { "content", text }, { "cwd", "/c" } }) } });
}

struct Page {
    std::vector<std::string> keys;
    bool has_more { false };
    json::Array items;
};

Page page(SessionCaches& caches, std::optional<std::uint64_t> offset, std::optional<std::uint64_t> limit)
{
    auto parsed = json::parse(history_page(caches, offset, limit));
    EXPECT_TRUE(parsed);
    Page out;
    out.has_more = parsed->find("has_more")->as_bool();
    out.items = parsed->find("items")->as_array();
    for (auto const& item : out.items)
        out.keys.push_back(item.find("key")->as_string());
    return out;
}

void codex_file(SessionHome& home, std::string const& relative, std::string const& text, std::int64_t ms)
{
    auto path = SessionHome::write_lines(home.codex() / relative, { codex_lines_user(text) });
    SessionHome::set_modified_ms(path, ms);
}

void claude_file(SessionHome& home, std::string const& relative, std::vector<json::Value> lines, std::int64_t ms)
{
    auto path = SessionHome::write_lines(home.claude() / relative, lines);
    SessionHome::set_modified_ms(path, ms);
}

}

TEST(HistoryPage, PagesEachSourceAndMergesTheSlices)
{
    SessionHome home;
    home.write_session("o1", own("o1", 1000));
    home.write_session("o2", own("o2", 3000));
    home.write_session("o3", own("o3", 2000));
    codex_file(home, "2025/01/01/same.jsonl", "older copy", 1500);
    codex_file(home, "2025/01/02/same.jsonl", "newer copy", 2500);
    codex_file(home, "2025/01/03/tie.jsonl", "tie", 2000);
    claude_file(home, "-w/c1.jsonl", { claude_line("claude one") }, 2000);
    claude_file(home, "-w/side.jsonl", { claude_line("side", { { "isSidechain", true } }) }, 9000);
    claude_file(home, "-w/sdk.jsonl", { claude_line("sdk", { { "entrypoint", "sdk-ts" } }) }, 9000);
    claude_file(home, "-w/UPPER.JSONL", { claude_line("upper") }, 9000);
    // A name that is all extension has none.
    claude_file(home, "-w/.jsonl", { claude_line("hidden") }, 9000);
    claude_file(home, "-w/1/2/3/4/5/6/7/deep.jsonl", { claude_line("too deep") }, 9000);
    std::filesystem::create_symlink(home.claude() / "-w/c1.jsonl", home.claude() / "-w/link.jsonl");

    struct Case {
        std::optional<std::uint64_t> offset;
        std::optional<std::uint64_t> limit;
        std::vector<std::string> keys;
        bool has_more;
    };
    Case const cases[] = {
        // Equal times sort by key: "claude:" before "codex:" before "nestrel:".
        { {}, {}, { "nestrel:o2", "codex:same", "claude:c1", "codex:tie", "nestrel:o3", "nestrel:o1" }, false },
        { 0, 2, { "nestrel:o2", "codex:same", "claude:c1", "codex:tie", "nestrel:o3" }, true },
        // Each source has its own window: Codex's third transcript is the older copy of "same".
        { 2, 2, { "codex:same", "nestrel:o1" }, false },
        { 0, 0, { "nestrel:o2", "codex:same", "claude:c1" }, true },
        { 5, 10, {}, false },
    };
    SessionCaches caches;
    for (auto const& c : cases) {
        auto got = page(caches, c.offset, c.limit);
        EXPECT_EQ(got.keys, c.keys) << c.offset.value_or(99) << " " << c.limit.value_or(99);
        EXPECT_EQ(got.has_more, c.has_more) << c.offset.value_or(99) << " " << c.limit.value_or(99);
    }
    // Two Codex files of one id: the later one stands.
    auto all = page(caches, {}, {});
    EXPECT_EQ(all.items[1].find("title")->as_string(), "newer copy");
}

// A first listing reads each Claude Code transcript at the slice's places once, for the test of
// whose it is and for its summary together: where other tools' runs among them shift the slice,
// each entry must still carry its own transcript's summary.
TEST(HistoryPage, AFirstListingShowsEachTranscriptsOwnSummaryWhereOtherRunsShiftTheSlice)
{
    SessionHome home;
    claude_file(home, "-w/a.jsonl", { claude_line("first") }, 5000);
    claude_file(home, "-w/side.jsonl", { claude_line("side", { { "isSidechain", true } }) }, 4000);
    claude_file(home, "-w/b.jsonl", { claude_line("second") }, 3000);
    claude_file(home, "-w/sdk.jsonl", { claude_line("sdk", { { "entrypoint", "sdk-ts" } }) }, 2000);
    claude_file(home, "-w/c.jsonl", { claude_line("third") }, 1000);
    struct Case {
        std::uint64_t offset;
        std::uint64_t limit;
        std::vector<std::string> titles;
        bool has_more;
    };
    Case const cases[] = {
        { 0, 5, { "first", "second", "third" }, false },
        { 0, 3, { "first", "second", "third" }, false },
        { 0, 2, { "first", "second" }, true },
        { 1, 1, { "second" }, true },
        { 1, 2, { "second", "third" }, false },
        { 2, 5, { "third" }, false },
    };
    for (auto const& c : cases) {
        SessionCaches caches;
        auto got = page(caches, c.offset, c.limit);
        std::vector<std::string> titles;
        for (auto const& item : got.items) {
            titles.push_back(item.find("title")->as_string());
            EXPECT_EQ(item.find("key")->as_string(), "claude:" + std::string(titles.back() == "first" ? "a" : titles.back() == "second" ? "b" : "c"));
        }
        EXPECT_EQ(titles, c.titles) << c.offset << " " << c.limit;
        EXPECT_EQ(got.has_more, c.has_more) << c.offset << " " << c.limit;
    }
}

TEST(HistoryPage, EqualTimesOfOneKeyKeepTheFirstOfTheSlice)
{
    SessionHome home;
    codex_file(home, "2025/01/01/same.jsonl", "first by path", 4000);
    codex_file(home, "2025/01/02/same.jsonl", "second by path", 4000);
    SessionCaches caches;
    auto got = page(caches, {}, {});
    ASSERT_EQ(got.items.size(), 1u);
    EXPECT_EQ(got.items[0].find("title")->as_string(), "first by path");
}

TEST(HistoryPage, LimitsDefaultToFiveHundredPerSource)
{
    SessionHome home;
    for (int i = 0; i < 501; ++i)
        home.write_session("s" + std::to_string(i), own("s" + std::to_string(i), i));
    SessionCaches caches;
    auto got = page(caches, {}, {});
    EXPECT_EQ(got.items.size(), 500u);
    EXPECT_TRUE(got.has_more);
    EXPECT_EQ(got.keys.front(), "nestrel:s500");
    EXPECT_EQ(page(caches, 500, 50000).keys, (std::vector<std::string> { "nestrel:s0" }));
}

TEST(HistoryPage, TurnsOwnSummariesIntoEntries)
{
    SessionHome home;
    auto existing = home.home() / "project";
    std::filesystem::create_directories(existing);
    SessionHome::write(home.home() / "a-file", "x");
    home.write_session("a", own("a", 10, { { "summary", " \n " }, { "project", "" }, { "cwd", existing.string() }, { "usage", object({ { "costUsd", 3 } }) },
                                    { "model", "m" }, { "status", "done" } }));
    home.write_session("b", own("b", -5, { { "summary", "Key sk-ant-abcdefghijklmnopqrstu here" }, { "project", (home.home() / "a-file").string() } }));
    SessionCaches caches;
    auto got = page(caches, {}, {});
    ASSERT_EQ(got.keys, (std::vector<std::string> { "nestrel:a", "nestrel:b" }));
    // The entry as the page receives it, its keys in the record's order.
    EXPECT_NE(history_page(caches, {}, {}).find(
        R"({"key":"nestrel:a","id":"a","source":"nestrel","title":"Task a","project":")" + existing.string() + R"(","cwd":")" + existing.string()
            + R"(","real_project":")" + existing.string() + R"(","real_cwd":")" + existing.string()
            + R"(","folder_exists":true,"updated_ms":10,"status":"done","msgs":1,"cost":3.0,"model":"m","path":"","progress":null})"),
        std::string::npos);
    EXPECT_EQ(got.items[1].find("updated_ms")->as_u64(), 0u);
    EXPECT_EQ(got.items[1].find("title")->as_string(), "Key [REDACTED] here");
    EXPECT_FALSE(got.items[1].find("folder_exists")->as_bool());
}

TEST(HistoryPage, KeepsOnlyAProgressThatHoldsTogether)
{
    struct Case {
        std::string progress;
        std::string expected;
    };
    std::string const phase(60, 'p');
    Case const cases[] = {
        { R"({"pct":50,"done":1,"total":2,"left":1,"stale":2})", R"({"pct":50,"done":1,"total":2,"left":1,"phase":null,"phase_title":null,"stale":null})" },
        { R"({"pct":50,"done":2,"total":4,"left":2,"stale":1,"phase":")" + phase + R"(","phase_title":"token=abc"})",
            R"({"pct":50,"done":2,"total":4,"left":2,"phase":")" + phase.substr(0, 40) + R"(","phase_title":"token=[REDACTED]","stale":1})" },
        { R"({"pct":50,"done":1,"total":2,"left":0})", "null" },
        { R"({"pct":101,"done":1,"total":2,"left":1})", "null" },
        { R"({"pct":50,"done":3,"total":2,"left":0})", "null" },
        { R"({"pct":50.0,"done":1,"total":2,"left":1})", "null" },
        { R"("half")", "null" },
    };
    for (auto const& c : cases) {
        auto value = *json::parse_value(c.progress);
        auto progress = progress_from_value(&value);
        EXPECT_EQ(progress ? json::to_compact(*progress) : std::string("null"), c.expected) << c.progress;
    }
    EXPECT_FALSE(progress_from_value(nullptr));
}

TEST(HistoryPage, SummarisesATranscriptAgainOnlyWhenItChanged)
{
    SessionHome home;
    claude_file(home, "-w/s.jsonl", { claude_line("aaaa") }, 5000);
    SessionCaches caches;
    EXPECT_EQ(page(caches, {}, {}).items[0].find("title")->as_string(), "aaaa");
    claude_file(home, "-w/s.jsonl", { claude_line("bbbb") }, 5000);
    EXPECT_EQ(page(caches, {}, {}).items[0].find("title")->as_string(), "aaaa");
    claude_file(home, "-w/s.jsonl", { claude_line("longer now") }, 5000);
    EXPECT_EQ(page(caches, {}, {}).items[0].find("title")->as_string(), "longer now");
}

// The readers' buffers are kept from call to call: what a buffer held of a long transcript read by
// one call is never taken for a line of a shorter one read by the next, whichever thread reads it.
TEST(HistoryPage, ACallReadsNothingThatABufferKeptFromAnEarlierCall)
{
    SessionHome home;
    auto name = [](int i) { return "-w/s" + std::to_string(i) + ".jsonl"; };
    std::string const long_text(200'000, 'x');
    for (int i = 0; i < 24; ++i)
        claude_file(home, name(i), { claude_line("first " + std::to_string(i)), claude_line(long_text), claude_line(long_text) }, 1000 + i);
    SessionCaches caches;
    auto before = page(caches, {}, {});
    ASSERT_EQ(before.items.size(), 24u);
    for (auto const& item : before.items)
        EXPECT_EQ(item.find("msgs")->as_u64(), 3u);
    // Each file now one short line without its line feed, and a new time, so each is read again.
    for (int i = 0; i < 24; ++i) {
        auto path = home.claude() / name(i);
        SessionHome::write(path, json::write_compact(claude_line("again " + std::to_string(i))));
        SessionHome::set_modified_ms(path, 5000 + i);
    }
    auto after = page(caches, {}, {});
    ASSERT_EQ(after.items.size(), 24u);
    for (std::size_t at = 0; at < after.items.size(); ++at) {
        EXPECT_EQ(after.items[at].find("msgs")->as_u64(), 1u) << at;
        EXPECT_EQ(after.items[at].find("title")->as_string(), "again " + std::to_string(23 - at)) << at;
    }
}

TEST(HistoryPage, ReadsAnOwnSessionAgainWhenItChangedAndATurnsStatusAtEveryCall)
{
    SessionHome home;
    SessionCaches caches;
    auto write = [&](std::string const& id, json::Object extra) {
        SessionHome::set_modified_ms(home.write_session(id, own(id, 10, std::move(extra))), 5000);
    };
    auto status = [&](std::string const& key) {
        for (auto const& item : page(caches, {}, {}).items)
            if (item.find("key")->as_string() == key)
                return item.find("status")->as_string();
        return std::string("(not listed)");
    };
    write("s", { { "status", "done" } });
    EXPECT_EQ(status("nestrel:s"), "done");
    write("s", { { "status", "dune" } }); // same size, same time: the summary stands
    EXPECT_EQ(status("nestrel:s"), "done");
    write("s", { { "status", "finished" } });
    EXPECT_EQ(status("nestrel:s"), "finished");
    // A session in a turn is paused unless another computer holds it, as its lock says now.
    write("t", { { "inTurn", true }, { "status", "completed" } });
    EXPECT_EQ(status("nestrel:t"), "paused");
    SessionHome::write(home.sessions() / "t.lock", R"({"host":"far-away","pid":1})");
    EXPECT_EQ(status("nestrel:t"), "completed");
}

TEST(HistoryPage, WorksWithoutOutsideFoldersAndThroughTheDispatcher)
{
    SessionHome home;
    home.write_session("o1", own("o1", 1));
    codex_file(home, "r.jsonl", "codex only", 2);
    commands::HeadlessShell shell;
    ASSERT_TRUE(app::prepare_headless(shell));
    auto reply = commands::run_now(shell, "history_list", R"({"offset":null})");
    ASSERT_TRUE(reply) << reply.error();
    auto text = json::parse(*reply);
    ASSERT_TRUE(text && text->is_string());
    auto parsed = json::parse(text->as_string());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->find("items")->as_array().size(), 2u);
    EXPECT_FALSE(commands::run_now(shell, "history_list", R"({"limit":-1})"));
    EXPECT_FALSE(commands::run_now(shell, "history_list", R"({"offset":"5"})"));
}
