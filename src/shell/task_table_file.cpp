/*
 * Answers task lookups from the saved task file, with a layer of pending window changes laid over
 * it. The lookups and the save take the mutex and build the table through current_table, so a
 * lookup also sees changes that are not yet written. set_live_task_window only adds to that layer;
 * save_tasks_json merges it into a fresh read, writes the result and then empties it.
 */
#include "shell/task_table_file.h"

#include "tasks/task_records.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace ostley::shell {

namespace {

    std::uint64_t now_seconds()
    {
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
        // A clock set before 1970 gives a negative count, which would wrap to a huge unsigned
        // time, so it becomes 0.
        return seconds < 0 ? 0 : std::uint64_t(seconds);
    }

}

TaskTableFile::TaskTableFile(std::optional<std::filesystem::path> file)
    : m_file(std::move(file))
{
}

tasks::Manifest TaskTableFile::current_table()
{
    if (!m_file)
        return {};
    auto manifest = tasks::load_manifest(*m_file, now_seconds());
    for (auto& entry : manifest.tasks) {
        if (auto change = m_window_changes.find(entry.live.task_id); change != m_window_changes.end())
            entry.window = change->second;
    }
    return manifest;
}

std::optional<TaskTitleSource> TaskTableFile::live_task_title_source(std::string_view task_id)
{
    std::lock_guard lock(m_mutex);
    auto table = current_table();
    auto it = std::ranges::find(table.tasks, task_id, [](tasks::Entry const& e) -> std::string_view { return e.live.task_id; });
    if (it == table.tasks.end())
        return std::nullopt;
    return TaskTitleSource { it->live.cwd, it->live.prompt };
}

bool TaskTableFile::set_live_task_window(std::string_view task_id, std::optional<tasks::WindowDesc> window)
{
    std::lock_guard lock(m_mutex);
    auto table = current_table();
    if (std::ranges::none_of(table.tasks, [&](tasks::Entry const& e) { return e.live.task_id == task_id; }))
        return false;
    // An absent window is stored as a change too: erasing the entry instead would let the window
    // in the file show through again.
    m_window_changes.insert_or_assign(std::string(task_id), std::move(window));
    return true;
}

std::vector<tasks::Entry> TaskTableFile::live_task_records()
{
    std::lock_guard lock(m_mutex);
    return current_table().tasks;
}

void TaskTableFile::save_tasks_json()
{
    std::lock_guard lock(m_mutex);
    if (!m_file)
        return;
    if (auto saved = tasks::save_manifest(*m_file, current_table()); !saved) {
        fmt::print(stderr, "[ostley] tasks.json not written: {}\n", saved.error().message);
        return;
    }
    // Emptied only after a successful write, so a failed save keeps the changes for the next one.
    m_window_changes.clear();
}

}
