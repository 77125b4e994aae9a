#pragma once

// The coding agent's own sessions: one JSON file per session in `~/.nestrel/agent/sessions`, with a
// lock file beside it while a run holds the session. The agent writes both; they are only read here.
// Titles and summaries come out redacted, so a key pasted into a prompt never reaches the page.

#include "json/value.h"
#include "sessions/session_caches.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::sessions {

// `<home>/.nestrel/agent/sessions`; nothing when there is no home folder. Never created here.
std::optional<std::filesystem::path> agent_sessions_dir();

// A session record is read up to this size; a larger one does not read.
inline constexpr std::uint64_t session_record_limit = 8'388'608;

// The ids of the session records in `folder` (names "<id>.json" whose id passes `is_session_id`),
// in listing order; none when the folder cannot be listed.
std::vector<std::string> list_session_ids(std::filesystem::path const& folder);

// The record `<id>.json` of `folder` parsed as one JSON value: a regular file reached without
// following a link, at most `session_record_limit` bytes of UTF-8. Nothing when the id is not a
// session id or the record does not read.
std::optional<json::Value> read_session_record(std::filesystem::path const& folder, std::string_view id);

// This computer's name, as `hostname` prints it, read afresh on every call; "" when unknown.
std::string host_name();

// Whether the lock file names another computer as the holder of its session. A lock that is
// missing, unreadable, not JSON or names no host is not held elsewhere.
bool lock_held_elsewhere(std::filesystem::path const& lock);

// The title of a session from its messages: the first user message's text, redacted, as a fork or
// continue title, or as its task's first sentence cut at a word to at most 64 characters.
std::string session_title(json::Array const& messages);
// The same from that message's text.
std::string session_title_of_prompt(std::string_view prompt);

// The summaries of the session files in `folder` (compact JSON text of an array), newest first, at
// most `limit`; "[]" when there are none. Files that cannot be read or parsed are left out. With a
// cache, a file whose modification time and size are those of its cached summary is not read again.
std::string collect_agent_sessions(std::filesystem::path const& folder, std::size_t limit, StampCache<std::optional<OwnSummary>>* cache = nullptr);

// The body of `list_agent_sessions`: the newest 1000 summaries of the sessions folder.
std::string list_agent_sessions();

}
