#pragma once

// What the shell's modules ask of the task registry, which owns the live-task table and tasks.json:
// the task windows read a task's folder and prompt and keep its window geometry, the quit handling
// stops the running tasks and saves the table. Start-up installs the live-task table
// (live_task_table.h); tests put their own in its place.

#include "platform/webview_shell.h"
#include "tasks/task_records.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::shell {

struct TaskTitleSource {
    std::string cwd;
    std::string prompt;
};

class TaskRegistryLink {
public:
    virtual ~TaskRegistryLink() = default;

    // A live task's folder and prompt, read under the task's lock; nothing when it is not live.
    virtual std::optional<TaskTitleSource> live_task_title_source(std::string_view task_id) = 0;
    // Replaces a live task's `window` under its lock; false (and nothing changed) when it is not live.
    virtual bool set_live_task_window(std::string_view task_id, std::optional<tasks::WindowDesc> window) = 0;
    // The records of all live tasks, in the order tasks.json holds them.
    virtual std::vector<tasks::Entry> live_task_records() = 0;
    // Writes tasks.json from the live table; failures are the registry's to report.
    virtual void save_tasks_json() = 0;
    // Stops every running agent, recording `cause` on its task.
    virtual void stop_live_tasks(platform::WebviewShell& app, std::optional<tasks::TaskStopCause> cause) = 0;
};

// The installed link; one that knows no task when none was installed (or after `nullptr`).
std::shared_ptr<TaskRegistryLink> task_registry();
void set_task_registry(std::shared_ptr<TaskRegistryLink> link);

}
