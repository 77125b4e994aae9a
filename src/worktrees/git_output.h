#pragma once

// Pure readers of git's output, shared by the worktree, branch and project-scanning code. None of
// them runs git.

#include "worktrees/repo_results_records.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::worktrees {

// A line of `git log` written with "%h%x1f%s%x1f%ct": hash, subject and committer time, split at the
// unit separator. Fewer than two separators give nothing; a time that is not a number reads as 0.
std::optional<CommitInfo> parse_commit_line(std::string_view line);

// The folder of the first "worktree " line of `git worktree list --porcelain`.
std::optional<std::string> main_worktree_path(std::string_view porcelain);
// The names after "branch refs/heads/" in the same output, in order.
std::vector<std::string> worktree_branch_names(std::string_view porcelain);

// The first three fields of a line split at single blanks (`for-each-ref` with
// "%(refname) %(objectname) %(tree)"); fewer than three give nothing.
std::optional<std::array<std::string, 3>> split_three_fields(std::string_view line);

// The whole file `name` in `folder` as UTF-8 text; nothing when missing, unreadable or not UTF-8.
std::optional<std::string> read_text_in(std::string_view folder, std::string_view name);

}
