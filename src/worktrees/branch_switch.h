#pragma once

// The branches of a project folder: which one it is on, which local branches it has and what is
// uncommitted in it, and switching to another branch or a new one. A switch is refused while a task
// works directly in the folder, asks before carrying uncommitted changes along, and refuses to
// replace local files that the folder's ignore rules hide. Branches under `nestrel/` belong to task
// copies: they are neither listed nor accepted.

#include "base/result.h"
#include "worktrees/git_runner.h"
#include "worktrees/repo_results_records.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::worktrees {

inline constexpr std::string_view not_own_repository_text
    = "This folder is not a git repository of its own, so it has no branches to switch.";
inline constexpr std::string_view no_first_commit_text
    = "This project has no commits yet, so there's no branch to switch from. Make a first commit.";

// A task that may still change files, reduced to what the switch guard compares.
struct ActiveTask {
    std::string prompt;
    std::string workspace; // the folder the agent works in
};

// The lines of `for-each-ref --format=%(refname:short) refs/heads/` that are not task-copy branches.
std::vector<std::string> local_branch_names(std::string_view listing);

// The path of one `git status --porcelain` line: from its fourth byte on; nothing for a line shorter
// than four bytes or a path under `.nestrel/`.
std::optional<std::string> porcelain_changed_path(std::string_view line);

struct IgnoredEntries {
    std::vector<std::string> folders; // entries ending in "/"
    std::vector<std::string> files;
};
IgnoredEntries split_ignored_entries(std::vector<std::string> const& entries);

// git's output split at NUL bytes, empty pieces dropped; empty when git fails.
std::vector<std::string> git_nul_list(std::string_view folder, GitArgs const& args);

// The body of `git_branches`; never fails, a folder that cannot switch says why in `blocked`.
BranchList list_branches(std::string_view folder);

// The refusal when one of the tasks works in the folder itself or below it, outside `.nestrel`.
std::optional<std::string> guard_direct_tasks(std::string_view folder, std::vector<ActiveTask> const& tasks);

// The refusal when switching to `name` would replace files that the ignore rules hide.
std::optional<std::string> ignored_file_guard(std::string_view folder, std::string_view name);

std::string switch_refusal_text(std::string_view name, std::string_view git_error);

// The body of `switch_branch` after the task guard: the listing after the switch.
Result<BranchList> switch_branch_checked(std::string_view folder, std::string_view name, bool create, bool carry);

// `switch_branch`: the task guard over the active tasks, then the switch.
Result<BranchList> switch_branch(
    std::vector<ActiveTask> const& active, std::string_view folder, std::string_view name, bool create, bool carry);

}
