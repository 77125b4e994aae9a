#pragma once

// The merged history: the agent's own sessions, Claude Code transcripts and Codex sessions as one
// paged list. Each source is paged by itself with the same offset and limit; the three slices are
// merged by key (the later entry of a key wins), sorted newest first (ties by key) and answered as
// one page, which may hold up to three times the limit.

#include "json/value.h"
#include "sessions/history_records.h"
#include "sessions/session_caches.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::sessions {

struct SessionFolders {
    std::filesystem::path own; // ~/.nestrel/agent/sessions
    std::filesystem::path claude; // ~/.claude/projects
    std::filesystem::path codex; // ~/.codex/sessions
};

// The three folders under the home folder; nothing without one.
std::optional<SessionFolders> agent_session_dirs();

// One own session's summary (as `collect_agent_sessions` writes it) as a history entry.
ExternalSession history_item_from_session(json::Value const& summary);
// A plan progress that holds together (percent at most 100, done at most total, left the rest),
// its phase texts redacted and cut to 40 characters; nothing otherwise.
std::optional<Progress> progress_from_value(json::Value const* value);

struct HistorySlice {
    std::vector<ExternalSession> entries;
    bool has_more { false };
};

// One outside source's slice: its transcripts (the user's own sessions only, for Claude Code)
// newest first, positions `offset` to `offset + limit - 1` summarised.
HistorySlice scan_external_history(
    SessionCaches& caches, std::filesystem::path const& folder, std::string_view source, std::uint64_t offset, std::uint64_t limit);

// The body of `history_list`: the compact JSON text of the page. No limit gives 500, 0 gives 1 and
// more than 20,000 gives 20,000.
std::string history_page(SessionCaches& caches, std::optional<std::uint64_t> offset, std::optional<std::uint64_t> limit);

}
