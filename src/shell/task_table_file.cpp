#include "shell/task_table_file.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>

namespace ostley::shell {

namespace {

    std::uint64_t now_seconds()
    {
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
        return seconds < 0 ? 0 : std::uint64_t(seconds);
    }

}

TaskTableFile::TaskTableFile(std::optional<std::filesystem::path> file)
    : m_file(std::move(file))
{
    if (m_file)
        m_manifest = tasks::load_manifest(*m_file, now_seconds());
}

tasks::Entry* TaskTableFile::find(std::string_view task_id)
{
    for (auto& entry : m_manifest.tasks) {
        if (entry.live.task_id == task_id)
            return &entry;
    }
    return nullptr;
}

std::optional<TaskTitleSource> TaskTableFile::live_task_title_source(std::string_view task_id)
{
    std::lock_guard lock(m_mutex);
    auto* entry = find(task_id);
    if (!entry)
        return std::nullopt;
    return TaskTitleSource { entry->live.cwd, entry->live.prompt };
}

bool TaskTableFile::set_live_task_window(std::string_view task_id, std::optional<tasks::WindowDesc> window)
{
    std::lock_guard lock(m_mutex);
    auto* entry = find(task_id);
    if (!entry)
        return false;
    entry->window = std::move(window);
    return true;
}

std::vector<tasks::Entry> TaskTableFile::live_task_records()
{
    std::lock_guard lock(m_mutex);
    return m_manifest.tasks;
}

void TaskTableFile::save_tasks_json()
{
    if (!m_file)
        return;
    std::lock_guard saving(m_save_mutex);
    tasks::Manifest snapshot;
    {
        std::lock_guard lock(m_mutex);
        snapshot = m_manifest;
    }
    if (auto saved = tasks::save_manifest(*m_file, snapshot); !saved)
        fmt::print(stderr, "[ostley] tasks.json not written: {}\n", saved.error().message);
}

}
