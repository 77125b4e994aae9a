#pragma once

// The git side of merging a task copy into its project and of discarding it: the guards both run
// before anything changes, and the two merges under the project's merge lock (`Merges`, keyed by
// `repo_lock_key`), held across the HEAD checks, the review-blocks gate and the merge itself. What
// a merge or discard does to the live tasks of the copy is the task runs' (tasks/copy_merge.h).

#include "base/result.h"
#include "worktrees/merge_info_records.h"
#include "worktrees/merges.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::worktrees {

// The key of a project's merge lock: the canonical folder, or the text as given.
std::string repo_lock_key(std::string_view folder);

// `git rev-parse HEAD` of the copy, then of the project; the first failure is the result.
Result<MergeInfo> merge_heads(std::string_view project, std::string_view copy, std::uint64_t revision);

// Both merges and the discard refuse a branch outside `nestrel/` and a folder that is not one of
// the project's task copies as git lists them, before any step changes anything. `verb` names the
// refused step ("merge", "discard").
Result<void> check_task_branch(std::string_view branch, std::string_view verb);
Result<void> check_listed_copy(std::string_view repo, std::string_view path, std::optional<std::string_view> branch, std::string_view verb);

// `merge_worktree`'s merge: under the project's lock the guards, then `check_idle` (the caller's
// refusal while a task of the copy still runs), the copy's HEAD, the review-blocks gate, the merge.
// Answers the merge's text.
Result<std::string> merge_listed_copy(Merges& merges, std::string_view repo, std::string_view path, std::string_view branch,
    std::function<Result<void>()> const& check_idle);

// A task's merge action: as above under the lock of `lock_key`, refused with "This task changed since
// you looked — review the latest changes" when the copy's or the project's HEAD is no longer the one
// the user reviewed.
Result<std::string> merge_task_checked(Merges& merges, std::string_view lock_key, std::string_view workspace, std::string_view cwd,
    std::string_view branch, std::string_view expected_head, std::string_view expected_base);

}
