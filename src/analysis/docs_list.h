#pragma once

// A project's written decisions and plans, found at fixed places (no recursive walk): architecture
// decision records, changelogs, specs and decision logs, each with its title and, for a decision
// record, its number and status. Every read goes through the guarded view of ask_fs.h.

#include "analysis/analysis_records.h"
#include "base/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::analysis {

// Body of `docs_list`: at most 500 entries, decision records by number, then changelogs, specs and
// decision logs. Fails only when the root cannot be opened.
Result<std::vector<DocEntry>> list_decision_docs(std::string_view root);

// The first level-one heading without a leading ADR number, else the fallback.
std::string doc_title(std::string_view text, std::string_view fallback);
// The number of an ADR id ("ADR-0007" gives 7); 0 without one.
std::uint32_t adr_number_key(DocEntry const& entry);

// A path whose ASCII-lowered text ends with ".md", ".markdown" or ".mdx".
bool has_markdown_ending(std::string_view path);
void keep_markdown_paths(std::vector<std::string> const& paths, std::vector<std::string>& target);
std::vector<std::string> keep_changelog_markdown(std::vector<std::string> const& paths);
// Sorts decision records by their ADR number, ascending and stable.
void adr_number_order(std::vector<DocEntry>& records);

}
