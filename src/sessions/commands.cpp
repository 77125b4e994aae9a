#include "commands/dispatcher.h"
#include "commands/registry.h"
#include "sessions/session_store.h"

namespace ostley::sessions {

using commands::Mode;

namespace {

    constexpr std::size_t ListedSessions = 1000;

    std::string list_agent_sessions()
    {
        auto folder = agent_sessions_dir();
        return folder ? collect_agent_sessions(*folder, ListedSessions) : std::string("[]");
    }

}

void register_commands(commands::CommandTable& table)
{
    // Commands whose bodies are not part of this build yet.
    for (auto const* name : {"ask_send", "ask_stop", "session_resumable"})
        table.add(commands::stub(name, Mode::Sync));
    for (auto const* name : {"agent_session_touched", "agent_session_transcript", "agent_session_writes", "ask_start", "delete_agent_sessions", "external_sessions", "external_transcript", "history_fork_brief", "history_list", "history_overview", "history_transcript", "history_trash", "session_take_over"})
        table.add(commands::stub(name, Mode::Async));

    table.add(commands::command("list_agent_sessions", Mode::Async, &list_agent_sessions));
}

}
