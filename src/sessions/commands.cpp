/*
 * Binds the session commands' names to the functions that answer them, together with the named
 * arguments and shared state each one takes. Functions whose parameters are exactly the command's
 * arguments are registered by address. Small lambdas adapt the others, unwrapping a shared state
 * object or dropping an argument. The history list and the external session list ask for the same
 * SessionCaches state type, while the ask commands work on the AskProcs table and trashing on
 * SessionTrash. No session work happens here: registration only fills the table it is given.
 */
#include "commands/dispatcher.h"
#include "commands/registry.h"
#include "sessions/ask_session.h"
#include "sessions/external_history.h"
#include "sessions/external_sessions.h"
#include "sessions/history.h"
#include "sessions/history_actions.h"
#include "sessions/session_caches.h"
#include "sessions/session_overview.h"
#include "sessions/session_store.h"
#include "sessions/session_takeover.h"
#include "sessions/session_touched.h"
#include "sessions/session_transcript.h"

namespace ostley::sessions {

using commands::Mode;

// The descriptors after each handler follow the order of its parameters: for "external_sessions",
// the SessionCaches state fills `caches` and the argument "cwd" fills the string after it.
// Changing a handler's signature therefore means changing its descriptors in step. The strings are
// the names a command and its arguments are known by, so renaming a C++ function leaves callers
// unaffected, but editing a string does not.
void register_commands(commands::CommandTable& table)
{
    // sessions/session_store.cpp
    table.add(commands::command("list_agent_sessions", Mode::Async, &list_agent_sessions));
    // sessions/session_transcript.cpp
    table.add(commands::command("agent_session_transcript", Mode::Async, &agent_session_transcript, commands::arg<std::string>("id")));
    // The ids arrive as one list argument, so a single call covers several sessions.
    table.add(commands::command("delete_agent_sessions", Mode::Async, &delete_agent_session_files, commands::arg<std::vector<std::string>>("ids")));
    // One of three commands here in Sync mode, the others being "ask_send" and "ask_stop".
    table.add(commands::command("session_resumable", Mode::Sync, &is_session_resumable, commands::arg<std::string>("id")));
    // sessions/session_takeover.cpp
    table.add(commands::command("session_take_over", Mode::Async, &take_over_by_id, commands::arg<std::string>("id")));
    // sessions/external_sessions.cpp
    table.add(commands::command("external_sessions", Mode::Async,
        [](std::shared_ptr<SessionCaches> const& caches, std::string const& cwd) { return list_external_sessions(*caches, cwd); },
        commands::state<SessionCaches>("caches"), commands::arg<std::string>("cwd")));
    // sessions/external_history.cpp (the source is read but the root that holds the file decides)
    table.add(commands::command("external_transcript", Mode::Async,
        [](std::string const&, std::string const& path) { return read_external_transcript(path); }, commands::arg<std::string>("source"),
        commands::arg<std::string>("path")));
    // sessions/history.cpp
    table.add(commands::command("history_list", Mode::Async,
        [](std::shared_ptr<SessionCaches> const& caches, std::optional<std::uint64_t> offset, std::optional<std::uint64_t> limit) {
            // Offset and limit are passed on still optional, so the defaults for a missing one are
            // left to history_page rather than chosen here.
            return history_page(*caches, offset, limit);
        },
        commands::state<SessionCaches>("caches"), commands::arg<std::optional<std::uint64_t>>("offset"),
        commands::arg<std::optional<std::uint64_t>>("limit")));
    // sessions/history_actions.cpp
    table.add(commands::command("history_transcript", Mode::Async, &read_history_transcript, commands::arg<std::string>("id")));
    // Needs no adapter, since the id is the function's whole input.
    table.add(commands::command("history_fork_brief", Mode::Async, &build_fork_brief, commands::arg<std::string>("id")));
    // trash_sessions takes the trash itself rather than the shared pointer, so the lambda
    // dereferences the state before handing over the ids.
    table.add(commands::command("history_trash", Mode::Async,
        [](std::shared_ptr<SessionTrash> const& trash, std::vector<std::string> const& ids) { return trash_sessions(*trash, ids); },
        commands::state<SessionTrash>("trash"), commands::arg<std::vector<std::string>>("ids")));
    // sessions/ask_session.cpp (ask_start, which starts the agent, is declared with the task runs)
    table.add(commands::command("ask_send", Mode::Sync,
        [](std::shared_ptr<ask_session::AskProcs> const& procs, std::string const& id, std::string const& text) { return procs->send(id, text); },
        commands::state<ask_session::AskProcs>("procs"), commands::arg<std::string>("id"), commands::arg<std::string>("text")));
    // The Result from AskProcs::stop is returned unchanged, so its outcome is the command's
    // outcome, as with "ask_send".
    table.add(commands::command("ask_stop", Mode::Sync,
        [](std::shared_ptr<ask_session::AskProcs> const& procs, std::string const& id) { return procs->stop(id); },
        commands::state<ask_session::AskProcs>("procs"), commands::arg<std::string>("id")));
    // sessions/session_overview.cpp
    table.add(commands::command("history_overview", Mode::Async, &build_history_overview, commands::arg<std::string>("id")));
    // sessions/session_touched.cpp
    table.add(commands::command("agent_session_touched", Mode::Async, &read_session_touched, commands::arg<std::string>("id")));
    // Answered by a function of its own, apart from the one behind "agent_session_touched", though
    // both take just the session id.
    table.add(commands::command("agent_session_writes", Mode::Async, &agent_session_writes, commands::arg<std::string>("id")));
}

}
