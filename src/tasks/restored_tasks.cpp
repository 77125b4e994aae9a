/*
 * Turns records of the live-task table into the form the page rebuilds its list from, keeping the
 * finished tasks in the table's own order.
 */
#include "tasks/restored_tasks.h"

#include "platform/folder.h"
#include "tasks/live_tasks.h"
#include "worktrees/merge_records.h"

#include <filesystem>
#include <system_error>

namespace ostley::tasks {

namespace {

    // A path whose status cannot be read for whatever reason counts as gone, not only a missing
    // one.
    bool folder_gone(std::string const& folder)
    {
        return !platform::path_status(std::filesystem::path(folder)).has_value();
    }

    // Paused counts as finished here, while Merged and Discarded do not and so stay out of the
    // list.
    bool is_finished(TaskStatus status)
    {
        return status == TaskStatus::Done || status == TaskStatus::Failed || status == TaskStatus::Stopped
            || status == TaskStatus::Paused;
    }

}

RestoredTask restored_task(LiveTask const& task)
{
    auto status = task.attention.status;
    RestoredTask restored;
    restored.live = task.live;
    restored.status = status;
    restored.revision = task.attention.revision;
    restored.exit_code = task.exit_code;
    // A stopped task without a recorded cause is shown as stopped by Quit.
    if (status == TaskStatus::Stopped)
        restored.stop_cause = task.attention.stop_cause.value_or(TaskStopCause::Quit);
    restored.touched = task.provenance.touched;
    // The merge record is looked up only once the worktree's folder is gone; while it stands,
    // `merged` keeps its default.
    if (task.live.isolation == "worktree" && !task.live.workspace.empty() && folder_gone(task.live.workspace))
        restored.merged = worktrees::read_merge_record(task.live.workspace);
    if (status == TaskStatus::Paused) {
        restored.pause = task.attention.pause;
        restored.incomplete = incomplete_edits(task);
    }
    restored.session = task.provenance.session;
    restored.started_at = task.started_at;
    return restored;
}

std::vector<RestoredTask> list_restored_tasks(LiveTasks const& live_tasks)
{
    std::vector<RestoredTask> restored;
    for (auto const& task : live_tasks.list()) {
        if (is_finished(task.attention.status))
            restored.push_back(restored_task(task));
    }
    return restored;
}

}
