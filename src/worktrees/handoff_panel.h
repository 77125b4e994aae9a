#pragma once

// The hand-off panel's back end. When the coding agent finishes a piece of work it leaves a
// hand-off (and optionally an explain record) in `<agent sessions>/<session>.handoff/`; the program
// shows the newest complete, redacted one and writes the user's review marker beside it. The
// folder belongs to the agent: nothing in it is read or written through a link.

#include "base/result.h"
#include "json/value.h"
#include "platform/root_reads.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::worktrees {

// "ho-" and 1 to 64 hexadecimal digits.
bool is_handoff_id(std::string_view text);
// 1 to 80 ASCII letters, digits, "-" and "_".
bool is_handoff_session(std::string_view text);

// The name of the newest hand-off file among a hand-off folder's entries: named
// `handoff-<id>.json`, neither a folder nor a link, latest written; of equal times the one listed
// later. Nothing when there is none.
std::optional<std::string> newest_handoff_file(std::vector<platform::EntryStatus> const& entries);

// The body of `task_handoff`: {explain, handoff, reviewed, session}, or the empty view
// {"handoff":null,"reviewed":null,"session":null} whenever there is nothing valid to show.
json::Value read_handoff(std::optional<std::filesystem::path> const& sessions_dir, std::optional<std::string> const& session);

// The body of `task_handoff_reviewed`: the review marker written to `reviewed-<id>.json`.
Result<json::Value> mark_handoff_reviewed(
    std::optional<std::filesystem::path> const& sessions_dir, std::string_view session, std::string_view handoff_id, std::string_view via);

}
