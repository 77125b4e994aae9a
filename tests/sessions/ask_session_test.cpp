#include "sessions/ask_session.h"

#include "commands/dispatcher.h"
#include "json/json.h"
#include "platform/process.h"
#include "signin/credential_store.h"
#include "support/app_shell.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace ostley;
using namespace std::chrono_literals;

namespace {

// The stand-in agent answers in ask mode (tests/support/stand_in_ask.mjs); every `ask-event` that
// reaches the page is kept, in order.
class AskSessions : public ::testing::Test {
protected:
    AskSessions()
        : m_bundle_env("OSTLEY_AGENT_BUNDLE", (std::filesystem::path(OSTLEY_TESTS_DIR) / "support/stand_in_agent.mjs").string())
        , m_shell([this](std::string_view, std::string_view event, std::string_view payload) {
            if (event != "ask-event")
                return;
            std::lock_guard lock(m_mutex);
            m_events.push_back(json::parse(payload).value());
            m_arrived.notify_all();
        })
    {
        platform::ignore_sigpipe();
        signin::set_credentials_cache(signin::GatewayCredentials { "vmr_test_key_123", "http://127.0.0.1:9//" });
    }
    ~AskSessions() override { signin::set_credentials_cache(std::nullopt); }

    std::string start(std::string const& cwd)
    {
        auto reply = commands::run_now(m_shell, "ask_start", json::write_compact(json::Value(json::Object { { "cwd", cwd } })));
        EXPECT_TRUE(reply) << reply.error();
        return reply ? json::parse(*reply).value().as_string() : std::string();
    }
    std::string start() { return start(m_folder.path().string()); }

    commands::Reply send(std::string const& id, std::string const& text)
    {
        return commands::run_now(m_shell, "ask_send", json::write_compact(json::Value(json::Object { { "id", id }, { "text", text } })));
    }
    commands::Reply stop(std::string const& id)
    {
        return commands::run_now(m_shell, "ask_stop", json::write_compact(json::Value(json::Object { { "id", id } })));
    }

    // The events of one session, waiting until there are at least `count`.
    std::vector<json::Value> events_of(std::string const& id, std::size_t count, std::chrono::milliseconds wait = 15s)
    {
        std::unique_lock lock(m_mutex);
        std::vector<json::Value> found;
        m_arrived.wait_for(lock, wait, [&] {
            found.clear();
            for (auto const& payload : m_events)
                if (payload.find("id")->as_string() == id)
                    found.push_back(*payload.find("event"));
            return found.size() >= count;
        });
        return found;
    }
    // The text of the events after the first `skip`, compact.
    std::vector<std::string> texts_of(std::string const& id, std::size_t skip, std::size_t count)
    {
        std::vector<std::string> texts;
        auto events = events_of(id, skip + count);
        for (std::size_t i = skip; i < events.size(); ++i)
            texts.push_back(json::write_compact(events[i]));
        return texts;
    }

    ScopedEnv m_bundle_env;
    TempFolder m_folder;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<json::Value> m_events;
    AppShell m_shell;
};

}

TEST_F(AskSessions, TheAgentStartsInAskModeInTheProjectFolder)
{
    auto id = start();
    EXPECT_TRUE(id.starts_with("ask-")) << id;
    ASSERT_TRUE(send(id, "@ask argv"));
    auto events = events_of(id, 1);
    ASSERT_EQ(events.size(), 1u);
    auto const& argv = events[0].find("argv")->as_array();
    ASSERT_EQ(argv.size(), 4u);
    EXPECT_EQ(json::write_compact(json::Value(argv)), R"(["stream","--ask","--gateway","http://127.0.0.1:9"])");
    EXPECT_EQ(events[0].find("cwd")->as_string(), std::filesystem::canonical(m_folder.path()).string());
    EXPECT_TRUE(events[0].find("keyed")->as_bool());
}

TEST_F(AskSessions, EveryOutputLineReachesThePageAsOneEvent)
{
    auto id = start();
    for (auto const* question : { "@ask keys", "@ask raw", "@ask scalars", "@ask crlf", "@ask bytes" })
        ASSERT_TRUE(send(id, question));
    ASSERT_TRUE(send(id, "two\nlines"));
    EXPECT_EQ(texts_of(id, 0, 10), (std::vector<std::string> {
                                       R"({"a":{"c":3,"d":2},"b":1})", // keys sorted
                                       R"({"text":"not json at all","type":"raw"})",
                                       R"({"text":"","type":"raw"})",
                                       "42",
                                       R"("just text")",
                                       R"({"text":"windows","type":"text"})", // no carriage return
                                       // Bytes that are not UTF-8 are replaced, and reading goes on.
                                       "{\"text\":\"{\xEF\xBF\xBD\xEF\xBF\xBD}\",\"type\":\"raw\"}",
                                       R"({"text":"after the bytes","type":"text"})",
                                       // A question with a line break went as one line.
                                       R"({"text":"you asked: two\nlines","type":"text"})",
                                       R"({"complete":true,"type":"turn_done"})",
                                   }));
    ASSERT_TRUE(stop(id));
}

TEST_F(AskSessions, AnAgentThatEndsEndsItsSessionOnce)
{
    auto id = start();
    ASSERT_TRUE(send(id, "@ask idle"));
    EXPECT_EQ(texts_of(id, 0, 2), (std::vector<std::string> { R"({"type":"ask_idle_exit"})", R"({"type":"exit"})" }));
    EXPECT_EQ(send(id, "more"), std::unexpected(std::string("this ask session has ended — start a new one")));
    EXPECT_EQ(stop(id), "null");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(events_of(id, 3, 0ms).size(), 2u);
}

TEST_F(AskSessions, StopEndsTheAgentAndOneExitFollows)
{
    auto id = start();
    ASSERT_TRUE(send(id, "@ask argv"));
    ASSERT_EQ(events_of(id, 1).size(), 1u);
    EXPECT_EQ(stop(id), "null");
    EXPECT_EQ(texts_of(id, 1, 1), (std::vector<std::string> { R"({"type":"exit"})" }));
    EXPECT_EQ(send(id, "more"), std::unexpected(std::string("this ask session has ended — start a new one")));
    EXPECT_EQ(stop(id), "null");
    EXPECT_EQ(stop("ask-unknown"), "null");
    std::this_thread::sleep_for(200ms);
    std::lock_guard lock(m_mutex);
    EXPECT_EQ(m_events.size(), 2u);
}

TEST_F(AskSessions, SessionsStartedTogetherHaveTheirOwnIds)
{
    std::vector<std::string> ids;
    std::vector<std::thread> starters;
    std::mutex mutex;
    for (int i = 0; i < 4; ++i)
        starters.emplace_back([&] {
            auto id = start();
            std::lock_guard lock(mutex);
            ids.push_back(id);
        });
    for (auto& starter : starters)
        starter.join();
    std::ranges::sort(ids);
    EXPECT_EQ(std::ranges::unique(ids).begin(), ids.end());
    // Each question is answered in its own session.
    for (auto const& id : ids) {
        ASSERT_TRUE(send(id, "to " + id));
        EXPECT_EQ(texts_of(id, 0, 1).at(0), R"({"text":"you asked: to )" + id + R"(","type":"text"})");
        ASSERT_TRUE(stop(id));
    }
}

TEST_F(AskSessions, AStartThatCannotHappenSaysWhy)
{
    auto missing = m_folder.path() / "gone";
    auto gone = commands::run_now(m_shell, "ask_start", json::write_compact(json::Value(json::Object { { "cwd", missing.string() } })));
    EXPECT_EQ(gone, std::unexpected(std::string("ask could not start: No such file or directory (os error 2)"))) << (gone ? *gone : gone.error());
    ScopedEnv no_script("OSTLEY_AGENT_BUNDLE", (m_folder.path() / "none.mjs").string());
    auto reply = commands::run_now(m_shell, "ask_start", json::write_compact(json::Value(json::Object { { "cwd", m_folder.path().string() } })));
    ASSERT_FALSE(reply);
    EXPECT_FALSE(reply.error().starts_with("ask could not start")) << reply.error();
    std::lock_guard lock(m_mutex);
    EXPECT_TRUE(m_events.empty());
}

TEST_F(AskSessions, AnAgentThatStopsReadingIsGivenUpOn)
{
    ask_session::AskProcs procs(300ms);
    platform::SpawnSpec spec;
    spec.program = "node";
    spec.args = { (std::filesystem::path(OSTLEY_TESTS_DIR) / "support/stand_in_agent.mjs").string(), "stream", "--ask", "--gateway", "http://127.0.0.1:9" };
    spec.env = { std::string("PATH=") + std::getenv("PATH") };
    spec.stdin_mode = platform::Stdio::Pipe;
    spec.stderr_mode = platform::Stdio::Null;
    auto child = platform::spawn(spec);
    ASSERT_TRUE(child) << child.error().message;
    auto id = procs.add(m_shell, std::move(*child));
    ASSERT_TRUE(id) << id.error().message;
    ASSERT_TRUE(procs.send(*id, "@ask deaf"));
    ASSERT_EQ(texts_of(*id, 0, 1), (std::vector<std::string> { R"({"type":"deaf"})" }));
    // More than a pipe holds: the question cannot all go, and the call says so instead of waiting.
    auto started = std::chrono::steady_clock::now();
    auto sent = procs.send(*id, std::string(200'000, 'q'));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message, "the agent is not reading its input");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    // The stop does not wait on the full pipe either.
    EXPECT_TRUE(procs.stop(*id));
    EXPECT_EQ(texts_of(*id, 1, 1), (std::vector<std::string> { R"({"type":"exit"})" }));
}
