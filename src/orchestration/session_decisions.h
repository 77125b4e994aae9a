#pragma once

// The framework decisions of one agent session or flow of a project, or of the most recently
// updated one: from the session record's `frameworkDecisions`, or from the flow's decision log.

#include "orchestration/decision_records.h"

#include <filesystem>
#include <optional>
#include <string>

namespace ostley::orchestration {

inline constexpr std::size_t decision_entries_limit = 2000;
inline constexpr std::size_t flows_considered_limit = 200;

// Never fails: every problem gives fewer candidates or the empty answer.
SessionDecisions session_decisions(std::string const& cwd, std::optional<std::string> const& id);
SessionDecisions session_decisions(std::string const& cwd, std::optional<std::string> const& id,
    std::optional<std::filesystem::path> const& sessions_folder);

}
