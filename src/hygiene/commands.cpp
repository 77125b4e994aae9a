/*
 * Connects the hygiene commands to their functions in the command table. Each entry pairs a
 * command name with a handler and with the sources of its parameters: shared state, the app, or
 * named arguments of the call. Handlers that need live tasks or the shown windows unwrap them from
 * shared state and pass them on, so the hygiene functions themselves know nothing of the
 * dispatcher.
 */
#include "commands/dispatcher.h"
#include "commands/registry.h"
#include "hygiene/archive_refs.h"
#include "hygiene/cache_reclaim.h"
#include "hygiene/cleanup_plan.h"
#include "hygiene/fenced_removal.h"
#include "hygiene/hygiene_pass.h"
#include "hygiene/hygiene_settings.h"
#include "hygiene/legacy_migration.h"
#include "hygiene/log.h"
#include "hygiene/task_trash.h"
#include "tasks/task_runtime.h"

namespace ostley::hygiene {

using commands::arg;
using commands::Mode;

// The sources after each handler stand in the order of its parameters, so both must change
// together. Command and argument names are what callers send, and renaming one breaks them: the
// parameter `dry_run`, for example, is read from `dryRun`.
void register_commands(commands::CommandTable& table)
{
    // Every hygiene command runs on the blocking pool and reports its own trouble inside its answer.
    // The commands that must leave live tasks' workspaces alone read them from the task runtime.
    using Runtime = std::shared_ptr<tasks::TaskRuntime> const&;
    // This source and `windows` are made once and reused by the entries below; the state itself
    // reaches a handler as a shared pointer when the command runs.
    auto const runtime = commands::state<tasks::TaskRuntime>("runtime");
    // They also leave alone the workspaces of the tasks the windows show.
    using Windows = std::shared_ptr<shell::Windows> const&;
    auto const windows = commands::state<shell::Windows>("windows");
    // hygiene/cleanup_plan.cpp
    table.add(commands::command(
        "hygiene_cleanup_plan", Mode::Async,
        [](Runtime tasks, Windows shown, std::string const& repo) { return hygiene_cleanup_plan(tasks->live_tasks, *shown, repo); },
        runtime, windows, arg<std::string>("repo")));
    // hygiene/hygiene_pass.cpp
    table.add(commands::command(
        "hygiene_cleanup_run", Mode::Async,
        [](Runtime tasks, Windows shown, std::string const& repo, std::vector<Picked> items) {
            // The handler receives its own list by value, so it can be moved on without a copy.
            return hygiene_cleanup_run(tasks->live_tasks, *shown, repo, std::move(items));
        },
        runtime, windows, arg<std::string>("repo"), arg<std::vector<Picked>>("items")));
    // hygiene/hygiene_settings.cpp
    table.add(commands::command("hygiene_free_space", Mode::Async, &hygiene_free_space, arg<std::string>("repo")));
    // hygiene/log.cpp
    table.add(commands::command(
        "hygiene_last_run_cleanup", Mode::Async, &hygiene_last_run_cleanup, arg<std::string>("repo")));
    // hygiene/cache_reclaim.cpp
    table.add(commands::command(
        "hygiene_reclaim_caches", Mode::Async,
        [](Runtime tasks, std::string const& project, std::vector<std::string> open, bool dry_run) {
            // Takes no windows: the caller names the open workspaces itself in `open`, and they
            // are added to those of the live tasks.
            return hygiene_reclaim_caches(tasks->live_tasks, project, std::move(open), dry_run);
        },
        runtime, arg<std::string>("project"), arg<std::vector<std::string>>("open"), arg<bool>("dryRun")));
    // hygiene/archive_refs.cpp
    table.add(commands::command("hygiene_archive_refs", Mode::Async, &hygiene_archive_refs, arg<std::string>("repo")));
    // Changes no copy's files: it commits their content under archive refs, which
    // `hygiene_remove_archived` later requires as proof before a removal.
    table.add(commands::command(
        "hygiene_archive_pending", Mode::Async,
        [](Runtime tasks, Windows shown, std::string const& repo) { return hygiene_archive_pending(tasks->live_tasks, *shown, repo); },
        runtime, windows, arg<std::string>("repo")));
    // hygiene/fenced_removal.cpp
    table.add(commands::command(
        "hygiene_remove_archived", Mode::Async,
        [](Runtime tasks, Windows shown, std::string const& repo, std::vector<YesItem> const& items) {
            // Takes `YesItem` entries, not the `Picked` ones of a cleanup run, because this
            // removal rests on the user's explicit yes for each item.
            return hygiene_remove_archived(tasks->live_tasks, *shown, repo, items);
        },
        runtime, windows, arg<std::string>("repo"), arg<std::vector<YesItem>>("items")));

    // hygiene/legacy_migration.cpp
    table.add(commands::command(
        "hygiene_legacy_preview", Mode::Async,
        [](Runtime tasks, Windows shown) { return hygiene_legacy_preview(tasks->live_tasks, *shown); }, runtime, windows));
    // Unlike its preview, this command acts only on the paths it is given, and neither of the two
    // takes a project.
    table.add(commands::command(
        "hygiene_legacy_migrate", Mode::Async,
        [](Runtime tasks, Windows shown, std::vector<std::string> const& paths) {
            return hygiene_legacy_migrate(tasks->live_tasks, *shown, paths);
        },
        runtime, windows, arg<std::vector<std::string>>("paths")));

    // hygiene/task_trash.cpp
    table.add(commands::command(
        "trash_undo", Mode::Async,
        [](std::reference_wrapper<platform::WebviewShell> app, std::shared_ptr<PendingTrash> const& pending,
            std::vector<std::string> const& keys) { return trash_undo(app.get(), *pending, keys); },
        commands::app(), commands::state<PendingTrash>("pending"), commands::arg<std::vector<std::string>>("keys")));
}

}
