#pragma once

// The transcripts that Claude Code (`~/.claude/projects`) and Codex (`~/.codex/sessions`) keep as
// JSON-lines files: which files may be read at all, the tail of a large one, and each tool's lines
// as transcript entries. These files are only ever read.

#include "platform/fd.h"
#include "sessions/history_records.h"
#include "json/skim.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ostley::sessions {

// A folder where another tool keeps its sessions, by its canonical path; `source` is "claude" or
// "codex".
struct SessionRoot {
    std::string source;
    std::filesystem::path folder;
};

// The roots that exist, Claude Code's first; none without a home folder.
std::vector<SessionRoot> external_agent_dirs();

// The canonical path of `path` when it is a regular file (no link, folder, FIFO or device) named
// "*.jsonl" whose canonical path lies inside `root` (itself canonical); nothing otherwise.
std::optional<std::filesystem::path> session_file_under_root(std::filesystem::path const& root, std::filesystem::path const& path);

// Opens a session file found inside `root` without following a link at any component below the
// root and without blocking on anything that is not a regular file.
std::optional<platform::Fd> open_session_file(std::filesystem::path const& root, std::filesystem::path const& file);

// One line of a Claude Code transcript, or of a Codex session file, as an entry; nothing for lines
// that carry no message text (and for Codex user messages that are the tool's own markup).
std::optional<TranscriptEntry> claude_transcript_entry(json::Skim line);
std::optional<TranscriptEntry> codex_transcript_entry(json::Skim line);

// A Codex message line's role ("user" or "assistant") and content, before its text is looked at.
struct CodexMessage {
    std::string role;
    std::optional<json::Skim> content;
};
std::optional<CodexMessage> codex_message(json::Skim line);

TranscriptEntry assistant_note_entry(std::string text);

// `text` when it has at most `limit` characters, else its first `limit` and " … (truncated)".
std::string truncate_marked(std::string_view text, std::size_t limit);

// The last 200 entries of the transcript within its last 8 MiB, redacted and cut to 20,000
// characters each, after a note when the start of the file was left out.
std::vector<TranscriptEntry> external_transcript_tail(std::string_view source, std::filesystem::path const& root, std::filesystem::path const& file);
// The same for a file of the named source's root, as a task that continues it reads it; nothing for
// a file outside that root.
std::vector<TranscriptEntry> external_transcript_tail(std::string_view source, std::filesystem::path const& file);

// The body of `external_transcript`: the compact JSON array of the tail of a file inside one of the
// roots (chosen by the root that holds it); "[]" for any other path.
std::string read_external_transcript(std::string_view path);

}
