#pragma once

// Ask sessions: side conversations with the coding agent about a project. Each session is one agent
// process started in ask mode; each question goes to it as one JSON line on its stdin, and every
// line it writes comes back to the page as an `ask-event` tagged with the session's id. A session
// has no task record, no slot and no log: it lives in this table for as long as its agent's output
// runs, and ends once, with a last event of type "exit".

#include "base/result.h"
#include "platform/process.h"
#include "platform/webview_shell.h"
#include "sessions/agent_input.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace ostley::ask_session {

class AskProcs {
public:
    // A question that the agent does not take within `write_limit` (it stopped reading) fails.
    explicit AskProcs(std::chrono::milliseconds write_limit = sessions::agent_input_limit);
    // Detaches the window system from the readers and closes every agent's stdin, which ends it.
    ~AskProcs();
    AskProcs(AskProcs const&) = delete;
    AskProcs& operator=(AskProcs const&) = delete;

    // Takes a started agent (stdin and stdout piped) under a new id, starts the thread that turns
    // its output into events and the one that waits for it, and answers the id.
    Result<std::string> add(platform::WebviewShell& app, platform::Child child);
    // Writes the question as one line to the session's agent.
    Result<void> send(std::string_view id, std::string_view text);
    // Ends the session at once: its exit line, then the agent's whole process tree. An unknown id
    // is no error.
    Result<void> stop(std::string_view id);

    struct Table;

private:
    std::shared_ptr<Table> m_table;
    std::chrono::milliseconds m_write_limit;
};

// The agent's output line as the event the page receives: the line parsed as JSON (its objects'
// keys sorted), or {"text": line, "type": "raw"} when it is not JSON.
std::string ask_event_payload(std::string_view id, std::string_view line);

}
