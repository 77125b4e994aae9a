#include "sessions/history_actions.h"

#include "commands/dispatcher.h"
#include "commands/headless_shell.h"
#include "app/startup.h"
#include "sessions/session_home.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::sessions;

namespace {

std::string const Preamble = "This task is forked from an earlier Vemra session in this folder. Its most recent conversation (secrets redacted):\n\n";

json::Value with_messages(json::Array messages) { return object({ { "id", "s" }, { "messages", array(std::move(messages)) } }); }

}

TEST(HistoryTranscript, RedactsTextsAndKeepsRoles)
{
    SessionHome home;
    home.write_session("s", with_messages({ message("user", "my token=abc"), message("Critic", "fine"), message("assistant", "ok") }));
    EXPECT_EQ(read_history_transcript("s"), R"([{"role":"user","text":"my token=[REDACTED]"},{"role":"Critic","text":"fine"},{"role":"assistant","text":"ok"}])");
    home.write_session("empty", with_messages({}));
    EXPECT_EQ(read_history_transcript("empty"), "[]");
    EXPECT_EQ(read_history_transcript("missing"), "[]");
    EXPECT_EQ(read_history_transcript("../s"), "[]");
}

TEST(ForkBrief, CarriesTheLastTwelveMessages)
{
    SessionHome home;
    json::Array messages;
    for (int i = 1; i <= 20; ++i)
        messages.push_back(message(i % 2 ? "user" : "assistant", "m" + std::to_string(i)));
    home.write_session("twenty", with_messages(messages));
    std::string expected = Preamble;
    for (int i = 9; i <= 20; ++i)
        expected += std::string(i > 9 ? "\n\n" : "") + (i % 2 ? "User: m" : "Assistant: m") + std::to_string(i);
    EXPECT_EQ(build_fork_brief("twenty"), expected);

    std::string long_text = " " + std::string(999, 'x');
    std::string spaces(900, ' ');
    home.write_session("labels", with_messages({ message("User", "capital"), message("user", long_text), message("user", spaces + "tail"),
                                     message("user", "key sk-ant-abcdefghijklmnopqrstu") }));
    EXPECT_EQ(build_fork_brief("labels"), Preamble + "Assistant: capital\n\nUser: " + std::string(799, 'x') + "\n\nUser: \n\nUser: key [REDACTED]");
    home.write_session("none", with_messages({}));
    EXPECT_EQ(build_fork_brief("none"), "");
}

TEST(HistoryTrash, MovesSessionsIntoTheTrashWithAnUndo)
{
    SessionHome home;
    home.write_session("s1", with_messages({ message("user", "hello") }));
    commands::HeadlessShell shell;
    ASSERT_TRUE(app::prepare_headless(shell));
    EXPECT_EQ(commands::run_now(shell, "history_trash", R"({"ids":[]})"), "0");
    EXPECT_EQ(commands::run_now(shell, "history_trash", R"({"ids":["s1","s1","a b","x/y","missing"]})"), "1");
    EXPECT_FALSE(std::filesystem::exists(home.sessions() / "s1.json"));
    EXPECT_EQ(commands::run_now(shell, "history_trash", R"({"ids":["s1"]})"), "0");
    // The undo puts the file back.
    auto undone = commands::run_now(shell, "trash_undo", R"({"keys":["session:s1"]})");
    EXPECT_TRUE(undone) << undone.error();
    EXPECT_TRUE(std::filesystem::exists(home.sessions() / "s1.json"));

    // Through the hook alone: the undo key it is handed.
    std::vector<std::string> keys;
    SessionTrash recording { [&](std::string_view, std::string const& key) {
        keys.push_back(key);
        return true;
    } };
    EXPECT_EQ(trash_sessions(recording, { "a", "b" }), 2u);
    EXPECT_EQ(keys, (std::vector<std::string> { "session:a", "session:b" }));
}
