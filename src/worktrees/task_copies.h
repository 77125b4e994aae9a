#pragma once

// A task's isolated copy of its project: a git worktree in `<project>/.nestrel/worktrees/<name>` on
// its own branch `nestrel/<name>`, made from the project's HEAD, and the removal of a copy whose
// task never started.

#include "base/result.h"
#include "worktrees/repo_results_records.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::worktrees {

// How many names a creation tries: the short id, then the short id with "-2" to "-20".
inline constexpr int copy_name_tries = 20;

enum class BranchMode : std::uint8_t {
    Create, // "-b": a new branch
    Reset, // "-B": an old task branch whose commits are all in HEAD, moved to HEAD
};

struct FreeCopyName {
    std::string name;
    std::string branch;
    std::string folder;
    BranchMode mode { BranchMode::Create };
};

// The first 12 ASCII letters and digits of the task id, in order.
std::string short_task_id(std::string_view task_id);

Result<WorktreeRef> create_task_worktree(std::string_view project, std::string_view task_id);
Result<FreeCopyName> pick_free_copy_name(std::string_view project, std::string_view worktrees_folder, std::string_view short_id);
std::vector<std::string> checked_out_branches(std::string_view project);
// Removes the copy (and the task record beside it) of a task whose agent could not be started. Its
// branch stays, so a later creation can take the name again.
Result<void> discard_failed_worktree(std::string_view project, std::string_view copy_folder);

}
