#pragma once

// What each task copy of a project holds, for the project page: its task, how far its branch has
// moved, the files and lines it changes (and how many are tests), its last commits, uncommitted
// work, whether a merge would conflict and when it was last active. Only reads.

#include "worktrees/repo_results_records.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::worktrees {

struct FileStat {
    std::uint64_t insertions { 0 };
    std::uint64_t deletions { 0 };
    std::string path;
};

bool is_test_path(std::string_view path);

std::vector<FileStat> diff_file_stats(std::string_view project, std::string_view copy, std::string_view merge_base, std::string_view branch);
WorktreeSummary worktree_summary(std::string_view project, std::string_view copy, std::string_view branch);

// Every copy's summary, most recently active first (equal times keep git's order). Never fails.
std::vector<WorktreeSummary> worktree_summaries_of(std::string_view project);

}
