#pragma once

// Merging a task copy into its project and discarding it into the project's trash: the two merge
// entry points (the worktree list's `merge_worktree` and a task's merge action) and the discard.
// Merges into one project never overlap: both entry points take the project's merge lock, keyed by
// `repo_lock_key`, across the HEAD checks, the review-blocks gate and the merge itself.

#include "base/result.h"
#include "worktrees/merge_info_records.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::worktrees {

struct MergeOutcome {
    std::string text; // "merged <branch>", with a warning after it when the clean-up failed
    std::vector<std::string> task_ids; // the live tasks the merge finished, now `merged`
};

// The key of a project's merge lock: the canonical folder, or the text as given.
std::string repo_lock_key(std::string_view folder);

// `git rev-parse HEAD` of the copy, then of the project; the first failure is the result.
Result<MergeInfo> merge_heads(std::string_view project, std::string_view copy, std::uint64_t revision);

// Both merges and the discard refuse a branch outside `nestrel/` and a folder that is not one of
// the project's task copies as git lists them, before any step changes anything; `merge_worktree`
// and the discard also refuse while a task of the copy is still running.

// `merge_worktree`: guards, lock, HEAD, review-blocks gate, merge; then the live tasks of that copy
// get the status `merged`. The caller removes them from the registry and the table and saves.
Result<MergeOutcome> merge_task_copy(std::string_view repo, std::string_view path, std::string_view branch);

// A task's merge action: as above under the lock of `lock_key`, refused with "This task changed since
// you looked — review the latest changes" when the copy's or the project's HEAD is no longer the one
// the user reviewed. Touches no live task.
Result<std::string> merge_task_checked(std::string_view lock_key, std::string_view workspace, std::string_view cwd,
    std::string_view branch, std::string_view expected_head, std::string_view expected_base);

// `discard_worktree`: stages the copy in the project's trash and queues its live tasks (now
// `discarded`) for the undo window. The caller removes them from the registry and the table and saves.
Result<std::vector<std::string>> discard_to_trash(std::string_view repo, std::string_view path);

}
