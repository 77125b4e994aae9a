#include "sessions/session_transcript.h"

#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "sessions/session_home.h"

#include <gtest/gtest.h>

#include <glib.h>

using namespace ostley;
using namespace ostley::sessions;

namespace {

// The freedesktop trash of the whole test binary. GLib reads the home and data folders once per
// process, so they are pinned to one folder that outlives every test's own home.
std::filesystem::path const& test_trash()
{
    static TempFolder folder;
    static bool pinned = [] {
        ScopedEnv home("HOME", folder.path().string());
        ::setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
        return g_get_home_dir() != nullptr && g_get_user_data_dir() != nullptr;
    }();
    EXPECT_TRUE(pinned);
    return folder.path();
}

std::string transcript(SessionHome const& home, std::string const& id) { return read_session_transcript(home.sessions(), id); }

}

TEST(SessionTranscript, KeepsMessagesWithARoleAndText)
{
    SessionHome home;
    home.write_session("s", object({ { "messages", array({
        message("user", "  Fix it, token=abc123  "),
        object({ { "content", "no role" } }),
        message("assistant", array({ object({ { "type", "tool_use" }, { "id", "1" } }) })),
        message("assistant", " \n\t "),
        message("reviewer", array({ object({ { "type", "text" }, { "text", "Looks" } }), object({ { "type", "text" }, { "text", "good" } }) })),
        object({ { "role", 5 }, { "content", "number role" } }),
    }) } }));
    EXPECT_EQ(transcript(home, "s"), R"([{"role":"user","text":"  Fix it, token=[REDACTED]  "},{"role":"reviewer","text":"Looks good"}])");

    home.write_session("none", object({ { "id", "none" } }));
    home.write_session("tools", object({ { "messages", array({ message("assistant", array({ object({ { "type", "tool_result" } }) })) }) } }));
    SessionHome::write(home.sessions() / "broken.json", "{");
    SessionHome::write(home.home() / "outside.json", R"({"messages":[{"role":"user","content":"outside"}]})");
    for (auto id : { "none", "tools", "broken", "missing", "../outside", "a/b", "a\\b", "c:d", "x..y" })
        EXPECT_EQ(transcript(home, id), "[]") << id;
}

TEST(SessionResumable, NeedsAMatchingIdAndAMessageList)
{
    SessionHome home;
    home.write_session("ok", object({ { "id", "ok" }, { "messages", array({}) } }));
    home.write_session("other", object({ { "id", "someone-else" }, { "messages", array({}) } }));
    home.write_session("nolist", object({ { "id", "nolist" }, { "messages", "x" } }));
    std::string const long_id(129, 'a');
    home.write_session(long_id, object({ { "id", long_id }, { "messages", array({}) } }));
    struct Case {
        std::string id;
        bool resumable;
    };
    Case const cases[] = { { "ok", true }, { "other", false }, { "nolist", false }, { "missing", false }, { long_id, false }, { "a.b", false } };
    for (auto const& c : cases)
        EXPECT_EQ(is_session_resumable(c.id), c.resumable) << c.id;
}

TEST(SessionDeletion, MovesOnlyPlainSessionFilesToTheRecycleBin)
{
    auto const& trash = test_trash();
    SessionHome home;
    std::string const long_id(129, 'l');
    home.write_session("gone", object({}));
    home.write_session(long_id, object({}));
    SessionHome::write(home.sessions() / "gone.lock", "{}");
    SessionHome::write(home.home() / "target.json", "{}");
    std::filesystem::create_symlink(home.home() / "target.json", home.sessions() / "link.json");
    std::filesystem::create_directories(home.sessions() / "folder.json");
    home.write_session("a.b", object({}));

    EXPECT_EQ(delete_agent_session_files({}), 0u);
    EXPECT_EQ(delete_agent_session_files({ "gone", "missing", "link", "folder", "a.b", "", long_id }), 2u);
    EXPECT_FALSE(std::filesystem::exists(home.sessions() / "gone.json"));
    EXPECT_FALSE(std::filesystem::exists(home.sessions() / (long_id + ".json")));
    EXPECT_TRUE(std::filesystem::exists(home.sessions() / "gone.lock"));
    EXPECT_TRUE(std::filesystem::is_symlink(home.sessions() / "link.json"));
    EXPECT_TRUE(std::filesystem::exists(home.home() / "target.json"));
    EXPECT_TRUE(std::filesystem::exists(home.sessions() / "a.b.json"));
    EXPECT_TRUE(std::filesystem::exists(trash / "Trash/files/gone.json"));
}

TEST(SessionTranscript, CommandsAnswerThroughTheDispatcher)
{
    test_trash();
    SessionHome home;
    home.write_session("s1", object({ { "id", "s1" }, { "messages", array({ message("user", "hello") }) } }));
    AppShell shell;
    EXPECT_EQ(commands::run_now(shell, "agent_session_transcript", R"({"id":"s1"})"), R"("[{\"role\":\"user\",\"text\":\"hello\"}]")");
    EXPECT_EQ(commands::run_now(shell, "session_resumable", R"({"id":"s1"})"), "true");
    EXPECT_FALSE(commands::run_now(shell, "session_resumable", R"({})"));
    EXPECT_FALSE(commands::run_now(shell, "delete_agent_sessions", R"({"ids":"s1"})"));
    EXPECT_EQ(commands::run_now(shell, "delete_agent_sessions", R"({"ids":["s1","s1"]})"), "1");
}
