#pragma once

// The task registry link of a build without a live task registry: the tasks saved in tasks.json.
// Each call reads the file afresh and a save writes back only the window changes made here, so that
// the table another writer keeps in the same file loses nothing. No agent runs in such a build, so
// there is nothing to stop at quit.

#include "shell/task_registry_link.h"

#include <filesystem>
#include <map>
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
    // The saved tasks with the window changes not yet written; called with m_mutex held.
    tasks::Manifest current_table();

    std::optional<std::filesystem::path> m_file;
    std::mutex m_mutex;
    std::map<std::string, std::optional<tasks::WindowDesc>, std::less<>> m_window_changes;
};

}
