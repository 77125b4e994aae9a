#include "commands/dispatcher.h"
#include "commands/registry.h"

namespace ostley::sessions {

using commands::Mode;

void register_commands(commands::CommandTable& table)
{
    // Commands whose bodies are not part of this build yet.
    for (auto const* name : {"ask_send", "ask_stop", "session_resumable"})
        table.add(commands::stub(name, Mode::Sync));
    for (auto const* name : {"agent_session_touched", "agent_session_transcript", "agent_session_writes", "ask_start", "delete_agent_sessions", "external_sessions", "external_transcript", "history_fork_brief", "history_list", "history_overview", "history_transcript", "history_trash", "list_agent_sessions", "session_take_over"})
        table.add(commands::stub(name, Mode::Async));
}

}
