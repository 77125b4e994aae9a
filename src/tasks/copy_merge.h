#pragma once

// The worktree list's merge and discard of a task copy, with the live tasks that ran in it: both
// refuse while such a task still runs; a merge then marks the copy's tasks `merged`, a discard
// stages the copy in the trash and marks its tasks `discarded`, keeping their records for the undo.
// The git side is worktrees/merge_paths.h. The caller takes the finished tasks out of the registry
// and the table (`remove_finished_tasks`).

#include "base/result.h"
#include "platform/webview_shell.h"
#include "tasks/copy_trash.h"
#include "tasks/task_records.h"
#include "worktrees/merge_info_records.h"
#include "worktrees/merges.h"

#include <string>
#include <string_view>
#include <vector>

namespace ostley::tasks {

class TaskRuntime;

struct MergeOutcome {
    std::string text; // "merged <branch>", with a warning after it when the clean-up failed
    std::vector<std::string> task_ids; // the live tasks the merge finished, now `merged`
};

// `merge_worktree`: the copy's merge, then its tasks on that branch get the status `merged`.
Result<MergeOutcome> merge_task_copy(
    TaskRuntime& runtime, worktrees::Merges& merges, std::string_view repo, std::string_view path, std::string_view branch);

// `discard_worktree`: stages the copy in the project's trash and queues its live tasks (now
// `discarded`) for the undo window; answers their ids.
Result<std::vector<std::string>> discard_to_trash(TaskRuntime& runtime, CopyTrash& trash, std::string_view repo, std::string_view path);

// The finished tasks leave the registry and the live table (closing their windows and telling every
// window with `task-removed`); the table is saved once, even when no task was affected.
void remove_finished_tasks(platform::WebviewShell& app, std::vector<std::string> const& ids, TaskStatus status);

// `task_merge_info`: the revision of a live task and the HEADs of its copy and its project.
Result<worktrees::MergeInfo> task_merge_info(TaskRuntime& runtime, std::string const& task_id);

}
