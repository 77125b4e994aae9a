#pragma once

// The task registry link over the task runs' live-task table and its save to tasks.json.

#include "shell/task_registry_link.h"

namespace ostley::shell {

class LiveTaskTable final : public TaskRegistryLink {
public:
    std::optional<TaskTitleSource> live_task_title_source(std::string_view task_id) override;
    bool set_live_task_window(std::string_view task_id, std::optional<tasks::WindowDesc> window) override;
    std::vector<tasks::Entry> live_task_records() override;
    void save_tasks_json() override;
    void stop_live_tasks(platform::WebviewShell& app, std::optional<tasks::TaskStopCause> cause) override;
};

}
