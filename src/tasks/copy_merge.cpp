/*
 * Merges or discards a task copy and carries the result over to the live tasks that ran in it.
 * Both operations refuse while such a task runs, do the worktree step, and only then mark the
 * tasks and answer the ids that were still in the table. remove_finished_tasks takes those ids as
 * the next step. Task selection works on listed copies, while changes go through the task's handle
 * and its lock.
 */
#include "tasks/copy_merge.h"

#include "tasks/saved_tasks.h"
#include "tasks/task_files.h"
#include "tasks/task_runtime.h"
#include "worktrees/merge_paths.h"
#include "worktrees/removal_guards.h"
#include "worktrees/step_hook.h"

#include <fmt/format.h>

#include <mutex>

namespace ostley::tasks {

namespace {

    // The live tasks that ran in a task copy of `repo` and match `belongs`.
    template<typename Belongs>
    std::vector<LiveTask> tasks_of(LiveTasks const& live_tasks, std::string_view repo, Belongs belongs)
    {
        std::vector<LiveTask> chosen;
        for (auto& task : live_tasks.list()) {
            // cwd is compared with the project here; the copy's own folder is workspace, which
            // callers test in belongs.
            if (task.live.isolation == "worktree" && worktrees::same_folder(task.live.cwd, repo) && belongs(task))
                chosen.push_back(std::move(task));
        }
        return chosen;
    }

    // Does more than ask: a task still in the table gets the status and a raised revision under
    // its lock. False means it has left the table since it was listed, and nothing was changed.
    bool task_still_live(LiveTasks const& live_tasks, std::string_view task_id, TaskStatus status)
    {
        auto handle = live_tasks.get(task_id);
        if (!handle)
            return false;
        std::lock_guard lock(handle->mutex);
        handle->task.attention.status = status;
        ++handle->task.attention.revision;
        return true;
    }

    // Goes by the copy's folder, not its branch, and tasks that is_live rejects do not block.
    Result<void> check_no_running_task(LiveTasks const& live_tasks, std::string_view repo, std::string_view path, std::string_view verb)
    {
        auto running = tasks_of(live_tasks, repo, [&](LiveTask const& task) {
            return is_live(task.attention.status) && worktrees::same_folder(task.live.workspace, path);
        });
        if (!running.empty())
            return fail(fmt::format("Wait for the task to finish before {}", verb));
        return {};
    }

}

Result<MergeOutcome> merge_task_copy(
    TaskRuntime& runtime, worktrees::Merges& merges, std::string_view repo, std::string_view path, std::string_view branch)
{
    auto& live_tasks = runtime.live_tasks;
    // The check is passed as a callback, so merge_listed_copy runs it at its own point instead of
    // before the call.
    auto text = TRY(worktrees::merge_listed_copy(
        merges, repo, path, branch, [&] { return check_no_running_task(live_tasks, repo, path, "merging"); }));
    // Listed afresh after the merge and chosen by branch, not by folder as in the check.
    auto finished = tasks_of(live_tasks, repo, [&](LiveTask const& task) { return task.live.branch == branch; });
    MergeOutcome outcome { std::move(text), {} };
    for (auto const& task : finished) {
        if (task_still_live(live_tasks, task.live.task_id, TaskStatus::Merged))
            outcome.task_ids.push_back(task.live.task_id);
    }
    worktrees::reach_step("tasks-merged");
    return outcome;
}

Result<std::vector<std::string>> discard_to_trash(TaskRuntime& runtime, CopyTrash& trash, std::string_view repo, std::string_view path)
{
    auto& live_tasks = runtime.live_tasks;
    TRY(worktrees::check_listed_copy(repo, path, std::nullopt, "discard"));
    TRY(check_no_running_task(live_tasks, repo, path, "discarding"));
    // The records as they were, taken before any status changes, for the undo to bring back.
    auto records = tasks_of(live_tasks, repo, [&](LiveTask const& task) { return worktrees::same_folder(task.live.workspace, path); });
    // Comes before the marking, so a failed staging leaves every task's status as it was.
    TRY(trash.stage_copy(repo, path));
    std::vector<std::string> ids;
    for (auto const& record : records) {
        if (task_still_live(live_tasks, record.live.task_id, TaskStatus::Discarded))
            ids.push_back(record.live.task_id);
    }
    worktrees::reach_step("tasks-discarded");
    // Comes last because the records are moved away, and the loop above still needs their ids.
    for (auto& record : records)
        trash.queue_undo(std::move(record));
    worktrees::reach_step("undo-queued");
    return ids;
}

void remove_finished_tasks(platform::WebviewShell& app, std::vector<std::string> const& ids, TaskStatus status)
{
    auto& runtime = task_runtime(app);
    for (auto const& id : ids) {
        runtime.registry.remove(id);
        remove_task(app, id, status);
    }
    save_tasks_json(runtime);
}

Result<worktrees::MergeInfo> task_merge_info(TaskRuntime& runtime, std::string const& task_id)
{
    auto handle = runtime.live_tasks.get(task_id);
    if (!handle)
        return fail("This task isn't running any more");
    std::string cwd;
    std::string workspace;
    std::uint64_t revision = 0;
    {
        // Folders and revision are copied together so that they belong to one moment. The lock is
        // released before merge_heads runs, so other users of the task need not wait for it.
        std::lock_guard lock(handle->mutex);
        cwd = handle->task.live.cwd;
        workspace = handle->task.live.workspace;
        revision = handle->task.attention.revision;
    }
    return worktrees::merge_heads(cwd, workspace, revision);
}

}
