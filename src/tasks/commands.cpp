/*
 * Registers the task commands in the command table and holds the bodies of the two that act on
 * worktrees. An entry ties a name to a callable and to the sources of its parameters: the app, a
 * shared state object or a named argument. merge_worktree and discard_worktree work in two steps,
 * first the change to the copy and its tasks' statuses, then the removal of those tasks; the other
 * entries pass on to one function.
 */
#include "commands/dispatcher.h"
#include "commands/registry.h"
#include "tasks/ask_launch.h"
#include "tasks/copy_merge.h"
#include "tasks/restored_tasks.h"
#include "tasks/task_cmd.h"
#include "tasks/task_diff.h"
#include "tasks/task_launch.h"
#include "tasks/task_registry.h"
#include "tasks/task_runtime.h"
#include "tasks/task_view.h"

namespace ostley::tasks {

using commands::arg;
using commands::Mode;

namespace {

    // TRY leaves early when the merge is refused or fails, so no task is removed then. After a
    // merge the tasks already carry the status Merged, and the second step takes them out of the
    // registry and the table.
    Result<std::string> merge_worktree(platform::WebviewShell& app, std::string const& repo, std::string const& path, std::string const& branch,
        std::shared_ptr<worktrees::Merges> const& merges)
    {
        auto outcome = TRY(merge_task_copy(task_runtime(app), *merges, repo, path, branch));
        remove_finished_tasks(app, outcome.task_ids, TaskStatus::Merged);
        // The text is a member of outcome, so without std::move it would be copied into the
        // result.
        return std::move(outcome.text);
    }

    // By the time the tasks are removed, their earlier records are queued in the trash, so the
    // removal does not cost the undo anything.
    Result<void> discard_worktree(platform::WebviewShell& app, std::string const& repo, std::string const& path,
        std::shared_ptr<CopyTrash> const& trash)
    {
        auto ids = TRY(discard_to_trash(task_runtime(app), *trash, repo, path));
        remove_finished_tasks(app, ids, TaskStatus::Discarded);
        return {};
    }

}

// The sources stand in the order of the callable's parameters; keep them in step when either
// changes. task_view, for example, takes its id before the runtime, and its sources do the same.
// The quoted argument names are separate from the C++ ones: "taskId" fills task_id.
void register_commands(commands::CommandTable& table)
{
    // tasks/task_registry.cpp
    table.add(commands::command("list_live_tasks", Mode::Sync,
        [](std::shared_ptr<TaskRuntime> const& runtime) { return collect_live_tasks(*runtime); }, commands::state<TaskRuntime>("runtime")));
    // tasks/restored_tasks.cpp
    table.add(commands::command("list_restored_tasks", Mode::Sync,
        [](std::shared_ptr<TaskRuntime> const& runtime) { return list_restored_tasks(runtime->live_tasks); }, commands::state<TaskRuntime>("runtime")));
    // tasks/task_launch.cpp
    table.add(commands::command("run_task", Mode::Async,
        [](platform::WebviewShell& app, TaskSpec spec) { return run_task(app, std::move(spec)); },
        commands::app(), arg<TaskSpec>("spec")));
    // tasks/task_cmd.cpp
    table.add(commands::command("task_command", Mode::Async,
        [](platform::WebviewShell& app, TaskCommandReq const& req) { return task_command(app, req); },
        commands::app(), arg<TaskCommandReq>("req")));
    // tasks/ask_launch.cpp: an ask session's agent starts as a task's does
    table.add(commands::command("ask_start", Mode::Async,
        [](platform::WebviewShell& app, std::shared_ptr<ask_session::AskProcs> const& procs, std::string const& cwd) {
            return start_ask(app, *procs, cwd);
        },
        commands::app(), commands::state<ask_session::AskProcs>("procs"), arg<std::string>("cwd")));
    // tasks/task_view.cpp
    table.add(commands::command("task_view", Mode::Async,
        [](std::string task_id, std::shared_ptr<TaskRuntime> const& runtime) { return task_view(*runtime, task_id); }, arg<std::string>("taskId"),
        commands::state<TaskRuntime>("runtime")));
    // tasks/task_diff.cpp
    table.add(commands::command("task_diff", Mode::Async, &task_diff, arg<std::string>("cwd"),
        arg<std::vector<std::string>>("touched"), arg<std::optional<std::string>>("mergeSha")));
    // The bodies above, in this file, over tasks/copy_merge.cpp: the worktree list's merge and discard
    // act on the copy's live tasks too, so they are declared with the task runs
    table.add(commands::command("merge_worktree", Mode::Async, &merge_worktree, commands::app(), arg<std::string>("repo"),
        arg<std::string>("path"), arg<std::string>("branch"), commands::state<worktrees::Merges>("merges")));
    // CopyTrash is an abstract interface, so this command works with whichever implementation was
    // put under that type.
    table.add(commands::command("discard_worktree", Mode::Async, &discard_worktree, commands::app(), arg<std::string>("repo"),
        arg<std::string>("path"), commands::state<CopyTrash>("trash")));
    // tasks/copy_merge.cpp
    table.add(commands::command("task_merge_info", Mode::Async,
        [](std::string const& task_id, std::shared_ptr<TaskRuntime> const& runtime) { return task_merge_info(*runtime, task_id); },
        arg<std::string>("taskId"), commands::state<TaskRuntime>("runtime")));
}

}
