#pragma once

// What the history does with one of the agent's own sessions: its conversation for display, a
// brief of its most recent conversation to seed a new task, and moving sessions into the session
// trash with a short undo window.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::sessions {

// The body of `history_transcript`: the compact JSON array of the session's {role, text} entries,
// texts redacted; "[]" when the session cannot be read.
std::string read_history_transcript(std::string_view id);

// The body of `history_fork_brief`: the session's last 12 messages as "User: …" and "Assistant: …"
// lines (each text redacted, cut to 800 characters, trimmed) after a sentence saying where they
// come from; "" when none qualifies.
std::string build_fork_brief(std::string_view id);

// The session trash is kept by the cleanup subsystem, which also opens and ends its undo windows;
// the application hands its operation in. `move` stages the session's file into the trash and
// registers it for undo under `undo_key`, answering whether it went.
struct SessionTrash {
    std::function<bool(std::string_view id, std::string const& undo_key)> move;
};

// The body of `history_trash`: each id in turn, under the undo key "session:<id>"; answers how
// many sessions went into the trash.
std::uint64_t trash_sessions(SessionTrash const& trash, std::vector<std::string> const& ids);

}
