#pragma once

// The prompt that continues a session another coding tool recorded on this machine: the tail of its
// transcript, bounded in messages, characters and bytes.

#include "base/result.h"
#include "json/value.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::signin {

// A folder where another tool keeps its sessions. The name `codex` means Codex; any other name
// means Claude Code.
struct TranscriptSource {
    std::string name;
    std::filesystem::path root;
};

// The transcript's most recent messages, oldest first, already redacted: the agent-history reader
// of external transcripts.
using TranscriptTail = std::function<std::vector<json::Value>(std::string_view source_name, std::filesystem::path const& transcript)>;

// "User: text" or "Assistant: text", the text trimmed and cut at 1,500 characters.
std::string transcript_line(json::Value const& message);

// Fails with "not a Claude Code or Codex transcript" unless the path is a .jsonl file (not a link)
// inside one of the sources' roots.
Result<std::string> transcript_excerpt(std::string_view transcript_path, std::vector<TranscriptSource> const& sources, TranscriptTail const& read_tail);

}
