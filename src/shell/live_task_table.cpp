#include "shell/live_task_table.h"

#include "tasks/live_tasks.h"
#include "tasks/saved_tasks.h"
#include "tasks/task_restore.h"

namespace ostley::shell {

std::optional<TaskTitleSource> LiveTaskTable::live_task_title_source(std::string_view task_id)
{
    auto cell = tasks::live_task_get(task_id);
    if (!cell)
        return std::nullopt;
    std::lock_guard lock(cell->mutex);
    return TaskTitleSource { cell->task.live.cwd, cell->task.live.prompt };
}

bool LiveTaskTable::set_live_task_window(std::string_view task_id, std::optional<tasks::WindowDesc> window)
{
    auto cell = tasks::live_task_get(task_id);
    if (!cell)
        return false;
    std::lock_guard lock(cell->mutex);
    cell->task.window = std::move(window);
    return true;
}

std::vector<tasks::Entry> LiveTaskTable::live_task_records()
{
    return tasks::live_task_records();
}

void LiveTaskTable::save_tasks_json()
{
    tasks::save_tasks_json();
}

// The quit routine's cause says whether a shutdown was announced shortly before; the tasks it stops
// are left paused with that reason, so the next start offers them for resuming.
void LiveTaskTable::stop_live_tasks(platform::WebviewShell& app, std::optional<tasks::TaskStopCause> cause)
{
    tasks::stop_live_tasks(app, cause ? tasks::PauseCause::Shutdown : tasks::PauseCause::Quit);
}

}
