#pragma once

// The git steps of a task copy's merge, run under the project's merge lock: the copy's pending work
// committed on the task branch, the branch merged into the project with a merge commit, the merge
// record left beside the copies, the session's plans kept, the copy removed and the branch deleted.

#include "base/result.h"
#include "worktrees/merges.h"

#include <optional>
#include <string>
#include <string_view>

namespace ostley::worktrees {

// `git rev-parse HEAD` in the folder: the commit id, or "{} is not a git repository" with the folder
// as given (or the text of git failing to start).
Result<std::string> check_repo_head(std::string_view folder);

struct BranchMerge {
    std::string text; // "merged <branch>"
    std::optional<std::string> warning; // a clean-up step that failed after the merge commit was made
};

// Fails only while nothing is merged yet; once the merge commit exists, a failing clean-up step is
// a warning beside the kept merge. The plans are carried over by `steps`.
Result<BranchMerge> merge_task_branch(std::string_view project, std::string_view copy, std::string_view branch, MergeSteps const& steps);

// A retry of a merge whose copy git no longer lists because its removal was done: when the branch is
// merged into the project already and the copy's folder is gone, deletes the branch and the copy's
// side files and answers the merge; nothing otherwise.
Result<std::optional<BranchMerge>> finish_unlisted_merge(std::string_view project, std::string_view copy, std::string_view branch);

// The merge text with its warning, if any, as the page shows it.
std::string merge_text(BranchMerge const& merge);

}
