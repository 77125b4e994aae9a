// A key pasted into a prompt never reaches the page: every command that returns a session's title,
// summary, texts or commands gives it back redacted, for the agent's own sessions and for the
// transcripts of the two other tools alike.

#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "sessions/session_home.h"

#include <gtest/gtest.h>

using namespace ostley;

TEST(Redaction, ASecretInAPromptComesBackRedactedFromEveryCommand)
{
    std::string const key = "sk-ant-abcdefghijklmnopqrstu";
    std::string const prompt = "Deploy it with " + key + " tonight";
    SessionHome home;
    auto bash = object({ { "type", "tool_use" }, { "id", "c1" }, { "name", "bash" },
        { "input", object({ { "command", "NESTREL_TOKEN=" + key + " npm test" } }) } });
    auto result = object({ { "type", "tool_result" }, { "toolUseId", "c1" }, { "content", "ok " + key } });
    home.write_session("s1", object({ { "id", "s1" }, { "cwd", "/w" }, { "summary", prompt }, { "updatedAt", 5 },
                                 { "messages", array({ message("user", prompt), message("assistant", array({ bash })), message("user", array({ result })),
                                                   message("assistant", "Done with " + key) }) } }));
    auto claude = SessionHome::write_lines(home.claude() / "-w/c1.jsonl",
        { object({ { "type", "user" }, { "cwd", "/w" }, { "message", object({ { "role", "user" }, { "content", prompt } }) } }) });
    auto codex = SessionHome::write_lines(home.codex() / "2026/01/02/rollout-1.jsonl",
        { object({ { "type", "session_meta" }, { "payload", object({ { "cwd", "/w" } }) } }),
            object({ { "type", "response_item" }, { "payload", object({ { "type", "message" }, { "role", "user" }, { "content", prompt } }) } }) });

    AppShell shell;
    struct Call {
        char const* command;
        std::string args;
    };
    Call const calls[] = {
        { "list_agent_sessions", "{}" },
        { "agent_session_transcript", R"({"id":"s1"})" },
        { "history_list", "{}" },
        { "history_transcript", R"({"id":"s1"})" },
        { "history_fork_brief", R"({"id":"s1"})" },
        { "history_overview", R"({"id":"s1"})" },
        { "external_sessions", R"({"cwd":"/w"})" },
        { "external_transcript", json::write_compact(object({ { "source", "claude" }, { "path", claude.string() } })) },
        { "external_transcript", json::write_compact(object({ { "source", "codex" }, { "path", codex.string() } })) },
    };
    for (auto const& call : calls) {
        auto reply = commands::run_now(shell, call.command, call.args);
        ASSERT_TRUE(reply) << call.command << ": " << reply.error();
        EXPECT_EQ(reply->find(key), std::string::npos) << call.command << " " << call.args << ": " << *reply;
        EXPECT_NE(reply->find("[REDACTED]"), std::string::npos) << call.command << " " << call.args << ": " << *reply;
    }
}
