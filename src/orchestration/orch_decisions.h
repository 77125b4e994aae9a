#pragma once

// The orchestration decisions of one agent session, flow or parallel run, ordered by time, newest
// last: the session record's own entries (or else the flow's split decisions), then the run's
// budget decisions.

#include "json/value.h"

#include <filesystem>
#include <optional>
#include <string>

namespace ostley::orchestration {

inline constexpr std::size_t orchestration_record_limit = 200;

// Never fails: a source that does not read is left empty.
json::Value agent_session_orchestration(std::string const& id, std::optional<std::string> const& cwd);
json::Value agent_session_orchestration(std::string const& id, std::optional<std::string> const& cwd,
    std::optional<std::filesystem::path> const& sessions_folder);

}
