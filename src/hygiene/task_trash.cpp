/*
 * Moves a discarded task copy into the project's trash, and later either puts it back or finishes
 * it off. Staging first clears old leftovers, then reserves the destination in `PendingTrash`,
 * moves the copy and settles the reservation, in that order. After that an undo takes the group
 * and restores its folders and tasks, or a commit purges its folders and deletes its task files.
 * `TaskCopyTrash` offers the same table to the task runs and supplies the clock.
 */
#include "hygiene/task_trash.h"

#include "base/clock.h"
#include "hygiene/trash_entries.h"
#include "json/json.h"
#include "platform/webview_shell.h"
#include "tasks/task_runtime.h"
#include "tasks/saved_tasks.h"
#include "tasks/task_files.h"
#include "tasks/task_ids.h"
#include "worktrees/git_runner.h"
#include "worktrees/step_hook.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>

namespace ostley::hygiene {

Result<void> stage_worktree_trash(PendingTrash& pending, std::string_view repo, std::string_view folder)
{
    // The clearing is best effort: a listing git cannot give skips it, and a leftover that cannot
    // be purged is reported without stopping the staging.
    if (auto listing = worktrees::git_capture(repo, { "worktree", "list", "--porcelain" })) {
        auto now = unix_millis_now();
        for (auto const& leftover : trash_leftovers(repo, *listing)) {
            if (!sweep_may_purge(leftover, now, pending))
                continue;
            if (auto purged = purge_staged(leftover); !purged)
                std::fprintf(stderr, "[trash] kept %s: %s\n", leftover.staged.c_str(), purged.error().message.c_str());
        }
    }
    // One timestamp serves both the reserved path and the move, because the path is built from it
    // twice and the two must agree for a sweep to recognise the copy.
    auto time = unix_millis_now();
    // Registered before it moves: a sweep running meanwhile (another discard in this project, or
    // the reaper) must already see the destination as pending.
    StagedEntry planned { EntryForm::TaskCopy, std::string(repo), std::string(folder), trash_destination(repo, folder, time) };
    auto id = pending.reserve(std::string(folder), { planned }, unix_millis_now());
    worktrees::reach_step("trash-reserved");
    auto staged = stage_to_trash(repo, folder, time);
    if (!staged) {
        pending.drop(id);
        return fail(std::move(staged.error().message));
    }
    worktrees::reach_step("trash-moved");
    pending.settle(id);
    return {};
}

Result<void> restore_group(platform::WebviewShell& app, TrashGroup const& group)
{
    // All folders go back before any task turns live, so a failed move leaves `live_tasks`
    // unchanged and announces nothing.
    for (auto const& entry : group.staged)
        TRY(put_back_staged(entry));
    auto& runtime = tasks::task_runtime(app);
    for (auto const& task : group.tasks) {
        runtime.live_tasks.insert(task);
        auto payload = json::Value::object();
        payload.set("task_id", task.live.task_id);
        app.emit("task-restored", json::write_compact(payload));
    }
    tasks::save_tasks_json(runtime);
    return {};
}

void commit_trash_entry(TrashGroup const& group, tasks::LiveTasks const& live_tasks)
{
    for (auto const& entry : group.staged) {
        if (auto purged = purge_staged(entry); !purged)
            std::fprintf(stderr, "[trash] kept %s: %s\n", entry.staged.c_str(), purged.error().message.c_str());
    }
    auto folder = tasks::tasks_folder();
    if (!folder)
        return;
    for (auto const& task : group.tasks) {
        // A task that came back under the same id meanwhile keeps its files.
        if (!tasks::valid_task_id(task.live.task_id) || live_tasks.get(task.live.task_id))
            continue;
        tasks::remove_task_files(tasks::task_file_paths(*folder, task.live.task_id));
    }
}

Result<std::uint64_t> trash_undo(platform::WebviewShell& app, PendingTrash& pending, std::vector<std::string> const& keys)
{
    std::uint64_t count = 0;
    for (auto const& key : keys) {
        // Keys are undone in order. A failed restore hands its group back through `requeue`, and
        // the call ends there, so later keys are not tried.
        auto group = TRY(pending.take_for_undo(key, unix_millis_now()));
        if (auto restored = restore_group(app, group); !restored) {
            pending.requeue(group.id);
            return fail(std::move(restored.error().message));
        }
        pending.finish_undo(group.id);
        ++count;
    }
    return count;
}

void flush_pending_trash(PendingTrash& pending, tasks::LiveTasks const& live_tasks)
{
    // The largest time makes every group count as due, whatever is left of its undo window.
    for (auto const& group : pending.take_due(UINT64_MAX))
        commit_trash_entry(group, live_tasks);
}

Result<void> TaskCopyTrash::stage_copy(std::string_view repo, std::string_view folder)
{
    return stage_worktree_trash(*m_pending, repo, folder);
}

void TaskCopyTrash::queue_undo(tasks::LiveTask record)
{
    m_pending->queue_undo(std::move(record), unix_millis_now());
}

bool TaskCopyTrash::holds_task(std::string_view task_id)
{
    return m_pending->holds_task(task_id);
}

}
