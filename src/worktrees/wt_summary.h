#pragma once

// What each task copy of a project holds, for the project page: its task, how far its branch has
// moved, the files and lines it changes (and how many are tests), its last commits, uncommitted
// work, whether a merge would conflict and when it was last active. Only reads.

#include "worktrees/repo_results_records.h"

#include <cstddef>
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
// Each summary is the one `worktree_summary` gives, but what the copies share (the project's refs,
// their branches' commits, what the project changed since they left it) is asked of git once for
// all of them, and the runs of the copies go side by side.
std::vector<WorktreeSummary> worktree_summaries_of(std::string_view project);

// How many git runs the list keeps going at once: they mostly wait on starting the child and on
// the disk.
inline constexpr std::size_t summary_git_runs_at_once = 8;

}
