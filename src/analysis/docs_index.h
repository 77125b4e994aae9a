#pragma once

// The documentation the indexer sends the service: every document file under a project, read within
// fixed limits, with each file passed over for a reason counted and named, so that an incomplete
// snapshot is never sent as if it were whole.

#include "json/value.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::analysis {

inline constexpr std::array docs_skip_reasons = { "too_large", "binary", "unreadable", "symlink", "bad_path", "cap" };
inline constexpr std::size_t docs_snapshot_doc_limit = 1000;
inline constexpr std::uint64_t docs_snapshot_byte_limit = 4'194'304;
inline constexpr std::uint64_t docs_document_limit = 262'144;

struct DocsDocument {
    std::string path; // relative to the root, "/" between segments
    std::string text; // UTF-8, a leading byte-order mark removed
};

struct DocsSnapshot {
    std::vector<DocsDocument> documents;
    std::uint64_t total { 0 };
    std::map<std::string, std::uint64_t> skip_counts; // all six reasons
    std::map<std::string, std::vector<std::string>> skip_paths; // all six reasons, in the order skipped
};

// True only when `tessik.json` of the product home folder holds "denied" for the project.
bool docs_consent_denied(std::string_view project_id);

// The walk. Folders named in `skip_folders`, hidden folders, links and other file systems are not
// entered; the root's `.nestrelignore`, read with `parse_ignore_line`, hides further paths (a
// pattern names a path from the root, or "*." and an ending), and the built-in deny list of secret
// files and credential folders applies to every document. Never fails.
DocsSnapshot collect_docs_snapshot(std::string_view root, std::vector<std::string> const& skip_folders);

// {"collected": n, "skipped": {reason: count, ...}}
json::Value docs_snapshot_stats(DocsSnapshot const& snapshot);

bool is_doc_path(std::string_view path);
// One `.nestrelignore` line as the documentation walk reads it, or nothing.
std::optional<std::string> parse_ignore_line(std::string_view line);

}
