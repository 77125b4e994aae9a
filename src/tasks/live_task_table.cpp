/*
 * Lets the shell read and change live tasks by passing its calls to the runtime's table, the
 * saving code and the stopping code. Single tasks are looked up first and then locked through
 * their own cell, so the table's lock is no longer held while a record is read or written.
 */
#include "tasks/live_task_table.h"

#include "sessions/prompt_title.h"
#include "tasks/saved_tasks.h"
#include "tasks/task_restore.h"

namespace ostley::tasks {

std::optional<shell::TaskTitleSource> LiveTaskTable::live_task_title_source(std::string_view task_id)
{
    auto cell = m_runtime->live_tasks.get(task_id);
    if (!cell)
        return std::nullopt;
    std::lock_guard lock(cell->mutex);
    return shell::TaskTitleSource { cell->task.live.cwd, sessions::resume_prompt_title(cell->task.live.prompt) };
}

bool LiveTaskTable::set_live_task_window(std::string_view task_id, std::optional<shell::WindowDesc> window)
{
    auto cell = m_runtime->live_tasks.get(task_id);
    if (!cell)
        return false;
    std::lock_guard lock(cell->mutex);
    cell->task.window = std::move(window);
    return true;
}

std::vector<shell::SavedTaskWindow> LiveTaskTable::live_task_windows()
{
    std::vector<shell::SavedTaskWindow> windows;
    // The records are copies made by the table, so moving strings out of them leaves the live
    // tasks intact.
    for (auto& record : m_runtime->live_tasks.records()) {
        if (record.window)
            windows.push_back({ std::move(record.live.task_id), std::move(*record.window) });
    }
    return windows;
}

void LiveTaskTable::save_tasks_json()
{
    tasks::save_tasks_json(*m_runtime);
}

// The tasks stopped at a quit are left paused with its reason, so the next start offers them for
// resuming.
void LiveTaskTable::stop_live_tasks(platform::WebviewShell&, shell::QuitCause cause)
{
    // Any cause other than Shutdown is recorded as Quit.
    tasks::stop_live_tasks(*m_runtime, cause == shell::QuitCause::Shutdown ? PauseCause::Shutdown : PauseCause::Quit);
}

}
