#pragma once

// Where a task's work came from: the agent session that ran it and the files its agent wrote, filled
// from the agent's event lines while the task runs and rebuilt from the task's log at start-up.

#include "json/value.h"
#include "sessions/agent_line.h"
#include "sessions/provenance_records.h"
#include "sessions/session_id.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::sessions {

inline constexpr std::size_t MaxTouched = 500; // also the cap of pending writes

// Appends `path` unless it is already there or the list is full; true when the list grew.
bool insert_touched(std::vector<std::string>& list, std::string_view path);

// The file a write-tool call ("edit", "edit_file", "write_file", "create_file", "str_replace",
// "apply_patch") names in its input: the first of `path`, `file_path`, `file`, `filename` that is a
// string, when that is not blank.
std::optional<std::string> tool_input_paths(std::string_view tool_name, json::Value const& input);

// `path` relative to `root` when it lies below it (a root with a drive letter compares without case
// and with either slash), or without a leading "./"; otherwise unchanged.
std::string normalize_touched_path(std::string_view root, std::string_view path);

// Applies one agent event line ("ready", "tool", "tool_result") to the record. True when `touched`
// grew or `session` was set, i.e. when the task's authored-files record must be written again. The
// caller holds the task's live-entry lock.
bool collect_tool_paths(Provenance& provenance, AgentLine const& line, std::string_view root);
bool collect_tool_paths(Provenance& provenance, std::string_view line, std::string_view root);

// The record rebuilt from `current` and the task's output log: the current session (or the log's
// when there is none), the current paths and then the log's new ones, all normalised against
// `root`, and the writes the log leaves open. A missing log adds nothing.
Provenance touched_files_from_lines(Provenance const& current, std::filesystem::path const& log_path, std::string_view root);

}
