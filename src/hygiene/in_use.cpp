#include "hygiene/in_use.h"

#include "shell/window_state.h"
#include "tasks/live_tasks.h"

#include <mutex>

namespace ostley::hygiene {

std::vector<std::string> registry_snapshot(shell::Windows& windows)
{
    std::vector<std::string> views;
    shell::LockedWindowState state(windows);
    for (auto const& [label, view] : state->views)
        views.push_back(view);
    return views;
}

std::optional<std::string> live_task_workspace(tasks::LiveTasks const& live, std::string_view task_id)
{
    auto cell = live.get(task_id);
    if (!cell)
        return std::nullopt;
    std::lock_guard lock(cell->mutex);
    return cell->task.live.workspace;
}

InUseSnapshot in_use_snapshot(tasks::LiveTasks const& live, shell::Windows& windows)
{
    // The windows' lock is released before the first task is looked up: the two are never held together.
    std::vector<std::string> open;
    for (auto const& view : registry_snapshot(windows)) {
        auto workspace = live_task_workspace(live, view);
        if (workspace && !workspace->empty())
            open.push_back(std::move(*workspace));
    }
    return in_use_with_open(live, std::move(open));
}

InUseSnapshot in_use_with_open(tasks::LiveTasks const& live, std::vector<std::string> open)
{
    InUseSnapshot snapshot;
    snapshot.open = std::move(open);
    for (auto const& task : live.list()) {
        auto status = task.attention.status;
        if (status != tasks::TaskStatus::Merged && status != tasks::TaskStatus::Discarded)
            snapshot.live.push_back(task.live.workspace);
    }
    return snapshot;
}

}
