#pragma once

// The shell's task registry link over a runtime's live-task table and its save to tasks.json: the
// task windows and the quit handling of the shell reach the task runs through it. Start-up installs
// it over the application's runtime.

#include "shell/task_registry_link.h"
#include "tasks/task_runtime.h"

#include <memory>

namespace ostley::tasks {

class LiveTaskTable final : public shell::TaskRegistryLink {
public:
    explicit LiveTaskTable(std::shared_ptr<TaskRuntime> runtime)
        : m_runtime(std::move(runtime))
    {
    }

    std::optional<shell::TaskTitleSource> live_task_title_source(std::string_view task_id) override;
    bool set_live_task_window(std::string_view task_id, std::optional<shell::WindowDesc> window) override;
    std::vector<shell::SavedTaskWindow> live_task_windows() override;
    void save_tasks_json() override;
    void stop_live_tasks(platform::WebviewShell& app, shell::QuitCause cause) override;

private:
    std::shared_ptr<TaskRuntime> m_runtime;
};

}
