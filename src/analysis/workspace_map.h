#pragma once

// The workspace map: every git repository at most three levels below a folder, summarised, with
// the links between them. Only reads.

#include "analysis/analysis_records.h"
#include "analysis/repo_links.h"
#include "analysis/workspace_cache.h"
#include "base/result.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostley::analysis {

inline constexpr std::size_t workspace_repo_limit = 60;

// Body of `scan_workspace_map`: {"root", "repos", "links"} as compact JSON text. The repositories
// are scanned side by side; `cache` (the application's) spares a second map the reads of what did
// not change.
Result<std::string> build_workspace_map(std::string_view cwd, WorkspaceScanCache* cache = nullptr);

// The repository folders below the root, in pre-order, siblings by name: links, other file systems
// and skipped folder names never entered.
std::vector<std::string> find_repositories(std::string const& root);

// What the map shows of one repository, and what its links are drawn from.
std::pair<RepoSummary, RepoFacts> scan_project_files(std::string const& root, std::string const& repository, RepoCache* cache = nullptr);

}
