#pragma once

// The files one of the agent's own sessions wrote: from the authored-files record the task runs keep
// for it and from the successful write calls in the session file itself.

#include "sessions/history_records.h"
#include "sessions/provenance_records.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::sessions {

// The paths the session's successful write calls name, normalised against its folder; unique, at
// most 500.
std::vector<std::string> session_touched_files(std::filesystem::path const& sessions_folder, std::string_view id);

// Sets the record's session and adds to its files the authored record's (as written) and then the
// session's own, each once, up to 500 in all. An invalid id changes nothing.
void merge_session_provenance(
    Provenance& provenance, std::string_view id, std::optional<std::filesystem::path> const& authored_folder, std::filesystem::path const& sessions_folder);

// The body of `agent_session_touched`.
std::vector<std::string> read_session_touched(std::string_view id);

// The session's successful write calls in message order, at most 500, repeats kept.
std::vector<WriteRecord> list_session_writes(std::filesystem::path const& sessions_folder, std::string_view id);
// The body of `agent_session_writes`: the same in the agent's sessions folder.
std::vector<WriteRecord> agent_session_writes(std::string_view id);

}
