#pragma once

// Text operations shared by every transcript reader (the agent's own sessions, Claude Code and Codex
// transcripts): a message's plain text, whether a user message is the tool's own markup, one-line
// titles, and the write calls of a session that succeeded.

#include "json/value.h"
#include "sessions/history_records.h"
#include "json/skim.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::sessions {

// A string content as it is; of an array, the `text` strings of its object items joined by one
// space; anything else (or no content at all) gives "".
std::string content_text(json::Value const* content);
std::string content_text(std::optional<json::Skim> const& content);
// The same of a content in a line known to read (UTF-8 that `SkimDocument::readable_utf8` accepted),
// its strings decoded without being checked again.
std::string readable_content_text(std::optional<json::Skim> const& content);
// Whether `content_text` would give a non-empty text, decoding nothing.
bool has_content_text(std::optional<json::Skim> const& content);

// Command or tool markup the coding tool wrote into the conversation itself, not a prompt.
bool is_command_markup(std::string_view text);

// White space collapsed to single spaces, leading "<" removed, the first 72 characters, trimmed.
std::string title_text(std::string_view text);

// The write calls of a session whose tool result did not report an error,
// in transcript order, at most 500, each path made relative to `folder` when it lies below it.
std::vector<WriteRecord> successful_tool_calls(json::Array const& messages, std::string_view folder);

}
