#pragma once

// A project's task copies as git lists them (worktrees on `nestrel/` branches, none of the trash),
// and the small readers the per-copy summaries use.

#include "worktrees/repo_results_records.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::worktrees {

// The lines of git's output: split at LF, a CR before it dropped, a last line without LF kept.
std::vector<std::string_view> output_lines(std::string_view text);

// Whether the path, with "\" read as "/", lies inside a `.nestrel/trash/` folder.
bool in_trash_folder(std::string_view path);

// The copies of `git worktree list --porcelain` output, in git's order.
std::vector<WorktreeRef> parse_nestrel_worktrees(std::string_view porcelain);
// The same run in the project folder; empty when git fails.
std::vector<WorktreeRef> list_nestrel_worktrees(std::string_view project);

struct NumstatLine {
    std::uint64_t added { 0 };
    std::uint64_t deleted { 0 };
    std::string path;
};
std::optional<NumstatLine> parse_numstat_line(std::string_view line);

// The largest of `running`, `extra` and the last-modified times (whole seconds since 1970) of the
// files that can be read.
std::int64_t latest_activity(std::int64_t running, std::vector<std::optional<std::int64_t>> const& extra,
    std::vector<std::filesystem::path> const& files);

}
