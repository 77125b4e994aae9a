#pragma once

// The overview of one of the agent's own sessions: when it started and last changed, its tokens and
// cost, the checks it ran (tests, lint, type checks, builds) with the latest command and outcome of
// each kind, and the files it wrote. Computed from the session file on every call.

#include "sessions/history_records.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::sessions {

// The kind of check a cleaned command segment's words run ("tests", "lint", "types", "build").
std::optional<std::string> check_kind(std::vector<std::string_view> const& words);

// The body of `history_overview`; an id other than 1 to 128 letters, digits, "-" and "_", or a file
// that cannot be read, gives the empty overview.
HistoryOverview build_history_overview(std::string_view id);

}
