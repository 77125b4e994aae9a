#pragma once

// The task registry link of a build without a live task registry: the tasks of tasks.json, loaded
// once and saved back whole. No agent runs in such a build, so there is nothing to stop at quit.

#include "shell/task_registry_link.h"

#include <filesystem>
#include <mutex>

namespace ostley::shell {

class TaskTableFile final : public TaskRegistryLink {
public:
    // `file` is tasks.json; without one (no home folder) the table is empty and never saved.
    explicit TaskTableFile(std::optional<std::filesystem::path> file);

    std::optional<TaskTitleSource> live_task_title_source(std::string_view task_id) override;
    bool set_live_task_window(std::string_view task_id, std::optional<tasks::WindowDesc> window) override;
    std::vector<tasks::Entry> live_task_records() override;
    void save_tasks_json() override;
    void stop_live_tasks(platform::WebviewShell&, std::optional<tasks::TaskStopCause>) override { }

private:
    tasks::Entry* find(std::string_view task_id);

    std::optional<std::filesystem::path> m_file;
    std::mutex m_mutex;
    tasks::Manifest m_manifest;
    std::mutex m_save_mutex;
};

}
