#include "commands/dispatcher.h"
#include "commands/registry.h"
#include "sessions/session_store.h"
#include "sessions/session_takeover.h"
#include "sessions/session_transcript.h"

namespace ostley::sessions {

using commands::Mode;

namespace {

    constexpr std::size_t ListedSessions = 1000;

    std::string list_agent_sessions()
    {
        auto folder = agent_sessions_dir();
        return folder ? collect_agent_sessions(*folder, ListedSessions) : std::string("[]");
    }

    std::string agent_session_transcript(std::string const& id)
    {
        auto folder = agent_sessions_dir();
        return folder ? read_session_transcript(*folder, id) : std::string("[]");
    }

}

void register_commands(commands::CommandTable& table)
{
    // Commands whose bodies are not part of this build yet.
    for (auto const* name : {"ask_send", "ask_stop"})
        table.add(commands::stub(name, Mode::Sync));
    for (auto const* name : {"agent_session_touched", "agent_session_writes", "ask_start", "external_sessions", "external_transcript", "history_fork_brief", "history_list", "history_overview", "history_transcript", "history_trash"})
        table.add(commands::stub(name, Mode::Async));

    table.add(commands::command("list_agent_sessions", Mode::Async, &list_agent_sessions));
    table.add(commands::command("agent_session_transcript", Mode::Async, &agent_session_transcript, commands::arg<std::string>("id")));
    table.add(commands::command("delete_agent_sessions", Mode::Async, &delete_agent_session_files, commands::arg<std::vector<std::string>>("ids")));
    table.add(commands::command("session_resumable", Mode::Sync, &is_session_resumable, commands::arg<std::string>("id")));
    table.add(commands::command("session_take_over", Mode::Async, &take_over_by_id, commands::arg<std::string>("id")));
}

}
