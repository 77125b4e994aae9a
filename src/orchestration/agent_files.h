#pragma once

// The coding agent's own files that the decision views read: its session records in
// `~/.nestrel/agent/sessions` and the decision logs of a project's flows. Every read is bounded and
// follows no link; anything that does not read is simply absent.

#include "json/value.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::orchestration {

// A session record is read up to this size, a flow's decision log up to the log cap.
inline constexpr std::uint64_t session_record_limit = 8'388'608;

// The agent's session records folder; nothing without a home folder.
std::optional<std::filesystem::path> agent_sessions_folder();

// The text of a regular file under the root (no link on the way or at the end) of at most `limit`
// bytes and valid UTF-8; nothing otherwise.
std::optional<std::string> read_bounded_in_root(
    std::string_view root, std::vector<std::string> const& components, std::uint64_t limit);

// The session record `<id>.json` parsed as one JSON value; nothing when it does not read.
std::optional<json::Value> read_session_record(std::filesystem::path const& folder, std::string_view id);

// The session ids of the folder (names "<id>.json" with ids of 1 to 80 ASCII letters, digits, "-"
// and "_"), in listing order.
std::vector<std::string> list_session_ids(std::filesystem::path const& folder);

// A time key: an integer within the signed 64-bit range, else 0.
std::int64_t time_key(json::Value const* value);

}
