#include "sessions/session_store.h"

#include "commands/dispatcher.h"
#include "sessions/session_home.h"
#include "support/app_shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

using namespace ostley;
using namespace ostley::sessions;

namespace {

json::Array summaries(std::filesystem::path const& folder, std::size_t limit = 1000)
{
    auto parsed = json::parse(collect_agent_sessions(folder, limit));
    EXPECT_TRUE(parsed && parsed->is_array());
    return parsed ? parsed->as_array() : json::Array {};
}

json::Value summary_of(SessionHome& home, json::Value record, std::optional<std::string> lock = std::nullopt)
{
    std::filesystem::remove_all(home.sessions());
    home.write_session("s", record);
    if (lock)
        SessionHome::write(home.sessions() / "s.lock", *lock);
    auto list = summaries(home.sessions());
    EXPECT_EQ(list.size(), 1u);
    return list.empty() ? json::Value() : list[0];
}

std::string lock_naming(std::string const& host) { return json::write_compact(object({ { "host", host }, { "pid", 1 } })); }

}

TEST(SessionSummary, StatusFollowsPauseTurnStoredWordAndLastRole)
{
    SessionHome home;
    auto user = message("user", "Fix it");
    auto assistant = message("assistant", "Done");
    struct Case {
        char const* what;
        json::Value record;
        std::optional<std::string> lock;
        char const* status;
    };
    Case const cases[] = {
        { "paused cause beats the stored word", object({ { "status", "completed" }, { "paused", object({ { "cause", "network" } }) } }), {}, "paused" },
        { "a cause that is no string", object({ { "status", "completed" }, { "paused", object({ { "cause", 5 } }) } }), {}, "completed" },
        { "in a turn, no lock", object({ { "inTurn", true }, { "messages", array({ user, assistant }) } }), {}, "paused" },
        { "in a turn held by another computer", object({ { "inTurn", true }, { "status", "running" } }), lock_naming("elsewhere.example"), "running" },
        { "in a turn held here", object({ { "inTurn", true }, { "status", "running" } }), lock_naming(host_name()), "paused" },
        { "in a turn held elsewhere, no word", object({ { "inTurn", true }, { "messages", array({ user }) } }), lock_naming("other"), "interrupted" },
        { "stored word kept untrimmed", object({ { "status", " odd " } }), {}, " odd " },
        { "empty word, ends with assistant", object({ { "status", "" }, { "messages", array({ user, assistant }) } }), {}, "completed" },
        { "ends with user", object({ { "messages", array({ assistant, user }) } }), {}, "interrupted" },
        { "ends without a role", object({ { "messages", array({ user, object({ { "content", "x" } }) }) } }), {}, "empty" },
        { "no messages", object({}), {}, "empty" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(summary_of(home, c.record, c.lock).find("status")->as_string(), c.status) << c.what;
}

TEST(SessionSummary, FieldsTakeTheirDefaultsAndTypes)
{
    SessionHome home;
    auto full = summary_of(home,
        object({ { "id", "abc" }, { "cwd", "/w" }, { "model", "m1" }, { "usage", object({ { "costUsd", 3 } }) }, { "updatedAt", 1700 },
            { "progress", object({ { "pct", 50 } }) }, { "summary", "  Did the thing \n" }, { "messages", array({ message("user", "Hello there. More") }) } }));
    EXPECT_EQ(json::write_compact(full),
        R"({"cost":3.0,"cwd":"/w","id":"abc","messages":1,"model":"m1","progress":{"pct":50},"project":"/w","status":"interrupted",)"
        R"("summary":"Did the thing","title":"Hello there","updated":1700})");

    auto bare = summary_of(home, object({ { "id", 5 }, { "summary", "   " }, { "project", "/p" }, { "cwd", "/w" }, { "messages", "no" } }));
    EXPECT_EQ(json::write_compact(bare),
        R"({"cost":null,"cwd":"/w","id":"","messages":0,"model":"","progress":null,"project":"/p","status":"empty","summary":"","title":"","updated":0})");

    struct Updated {
        char const* text;
        std::int64_t updated;
    };
    Updated const times[] = { { "1.5", 0 }, { "\"17\"", 0 }, { "-5", -5 }, { "9223372036854775807", INT64_MAX }, { "9223372036854775808", 0 }, { "1e3", 0 } };
    for (auto const& t : times) {
        std::filesystem::remove_all(home.sessions());
        SessionHome::write(home.sessions() / "t.json", std::string(R"({"updatedAt":)") + t.text + "}");
        auto list = summaries(home.sessions());
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].find("updated")->integer(), t.updated) << t.text;
    }
}

TEST(SessionTitle, TakesTheTasksFirstSentenceCutAtAWord)
{
    std::string const eighty = "Refactor the settings page so that every field validates as the user types into it now";
    std::string const long_word(100, 'w');
    std::string const fork_title(90, 'f');
    struct Case {
        std::string prompt;
        std::string title;
    };
    Case const cases[] = {
        { "Fix the login bug. Then add tests.", "Fix the login bug" },
        { "Is it broken? Check", "Is it broken" },
        { "version 1.2 is out", "version 1.2 is out" },
        { ". leading mark", ". leading mark" },
        { "Use `npm test`  to\ncheck", "Use npm test to check" },
        { "Brief text\n\nTask: Write the docs. Now.", "Write the docs" },
        { "Task: ", "Task:" }, // the prompt is trimmed before its task part is looked for
        { "Task: Fork of \"" + fork_title + "\" \u2014 continue this work as a new task, from where it stopped.", "Fork: " + fork_title },
        { "Resume this unfinished task: Ship it\n\nEarlier work is here", "Ship it" },
        { eighty, "Refactor the settings page so that every field validates as the\u2026" },
        { long_word, std::string(63, 'w') + "\u2026" },
        { "Deploy with token: s3cr3tvalue now", "Deploy with token: [REDACTED] now" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(session_title_of_prompt(c.prompt), c.title) << c.prompt;
    auto messages = json::parse(R"([{"role":"assistant","content":"no"},{"role":"User","content":"no"},{"role":"user","content":[{"type":"text","text":"First."}]}])");
    EXPECT_EQ(session_title(messages->as_array()), "First");
}

TEST(SessionList, SortsNewestFirstStablyAndKeepsTheLimit)
{
    SessionHome home;
    home.write_session("a", object({ { "id", "a" }, { "updatedAt", 5 } }));
    home.write_session("b", object({ { "id", "b" }, { "updatedAt", 9 } }));
    home.write_session("c", object({ { "id", "c" }, { "updatedAt", -5 } }));
    home.write_session("d", object({ { "id", "d" }, { "updatedAt", 5 } }));
    SessionHome::write(home.sessions() / "broken.json", "{\"id\":");
    SessionHome::write(home.sessions() / "upper.JSON", "{\"id\":\"upper\"}");
    SessionHome::write(home.sessions() / "notes.txt", "{\"id\":\"txt\"}");
    SessionHome::write(home.sessions() / "bad-utf8.json", "{\"id\":\"\xFF\"}");
    std::filesystem::create_directories(home.sessions() / "folder.json");
    ::mkfifo((home.sessions() / "pipe.json").c_str(), 0600);
    std::filesystem::create_symlink(home.home() / "elsewhere.json", home.sessions() / "link.json");
    SessionHome::write(home.home() / "elsewhere.json", "{\"id\":\"outside\"}");

    std::vector<std::string> order;
    std::vector<std::string> listing;
    for (auto const& entry : std::filesystem::directory_iterator(home.sessions())) {
        auto name = entry.path().stem().string();
        if (name == "a" || name == "d")
            listing.push_back(name);
    }
    for (auto const& summary : summaries(home.sessions()))
        order.push_back(summary.find("id")->as_string());
    // Equal times keep the order in which the folder listed their files.
    EXPECT_EQ(order, (std::vector<std::string> { "b", listing[0], listing[1], "c" }));
    EXPECT_EQ(summaries(home.sessions(), 2).size(), 2u);
    EXPECT_EQ(collect_agent_sessions(home.home() / "missing", 10), "[]");
}

TEST(SessionLock, NamesAnotherComputerOnlyByAHost)
{
    SessionHome home;
    auto lock = home.home() / "s.lock";
    struct Case {
        std::optional<std::string> text;
        bool elsewhere;
    };
    std::string upper = host_name();
    for (auto& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    if (upper == host_name())
        upper += "X";
    Case const cases[] = {
        { std::nullopt, false },
        { "not json", false },
        { R"({"pid":12})", false },
        { R"({"host":""})", false },
        { R"({"host":7})", false },
        { lock_naming(host_name()), false },
        { lock_naming(upper), true },
        { lock_naming("other-machine"), true },
    };
    for (auto const& c : cases) {
        std::filesystem::remove(lock);
        if (c.text)
            SessionHome::write(lock, *c.text);
        EXPECT_EQ(lock_held_elsewhere(lock), c.elsewhere) << c.text.value_or("(none)");
    }
}

TEST(SessionList, AnswersThroughTheDispatcher)
{
    SessionHome home;
    home.write_session("s1", object({ { "id", "s1" }, { "messages", array({ message("user", "Use key sk-ant-abcdefghijklmnopqrstu please") }) } }));
    AppShell shell;
    auto reply = commands::run_now(shell, "list_agent_sessions", "{}");
    ASSERT_TRUE(reply) << reply.error();
    auto text = json::parse(*reply);
    ASSERT_TRUE(text && text->is_string());
    auto list = json::parse(text->as_string());
    ASSERT_TRUE(list && list->is_array() && list->as_array().size() == 1);
    EXPECT_EQ(list->as_array()[0].find("title")->as_string(), "Use key [REDACTED] please");
}

TEST(SessionRecords, ListedAndReadWithoutFollowingALink)
{
    SessionHome home;
    home.write_session("a-1", object({ { "id", "a-1" } }));
    SessionHome::write(home.sessions() / "latin.json", "{\"id\":\"caf\xe9\"}");
    SessionHome::write(home.sessions() / "broken.json", "{");
    SessionHome::write(home.sessions() / "notes.txt", "{}");
    SessionHome::write(home.sessions() / (std::string(129, 'x') + ".json"), "{}");
    SessionHome::write(home.home() / "elsewhere.json", "{\"id\":\"elsewhere\"}");
    std::filesystem::create_symlink(home.home() / "elsewhere.json", home.sessions() / "linked.json");
    std::filesystem::create_directory(home.sessions() / "folder.json");

    auto ids = list_session_ids(home.sessions());
    std::ranges::sort(ids);
    EXPECT_EQ(ids, (std::vector<std::string> { "a-1", "broken", "folder", "latin", "linked" }));
    EXPECT_TRUE(list_session_ids(home.home() / "missing").empty());

    struct Case {
        char const* id;
        bool reads;
    };
    for (auto const& c : { Case { "a-1", true }, Case { "latin", false }, Case { "broken", false }, Case { "linked", false },
             Case { "folder", false }, Case { "missing", false }, Case { "../elsewhere", false } }) {
        auto record = read_session_record(home.sessions(), c.id);
        EXPECT_EQ(record.has_value(), c.reads) << c.id;
    }
    EXPECT_EQ(read_session_record(home.sessions(), "a-1")->find("id")->as_string(), "a-1");
}
