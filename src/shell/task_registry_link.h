#pragma once

// What the shell's modules ask of the task registry, which owns the live-task table and tasks.json:
// the task windows read a task's folder and prompt and keep its window geometry, the quit handling
// stops the running tasks and saves the table. The task runs implement it over their live-task table
// and start-up links theirs in; tests put their own in its place.

#include "platform/webview_shell.h"
#include "shell/task_window_records.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::shell {

struct TaskTitleSource {
    std::string cwd;
    // The prompt's title text: the task the user first gave, without the wrapping of a resume,
    // continue or fork prompt.
    std::string prompt;
};

// A live task's recorded window, for the start-up pass that reopens it.
struct SavedTaskWindow {
    std::string task_id;
    WindowDesc window;
};

// Why the running tasks stop at a quit: the user quit, or a shutdown was announced shortly before.
enum class QuitCause : std::uint8_t { Quit, Shutdown };

class TaskRegistryLink {
public:
    virtual ~TaskRegistryLink() = default;

    // A live task's folder and its prompt's title text, read under the task's lock; nothing when it
    // is not live.
    virtual std::optional<TaskTitleSource> live_task_title_source(std::string_view task_id) = 0;
    // Replaces a live task's `window` under its lock; false (and nothing changed) when it is not live.
    virtual bool set_live_task_window(std::string_view task_id, std::optional<WindowDesc> window) = 0;
    // The windows of the live tasks that keep one, in the order tasks.json holds the tasks.
    virtual std::vector<SavedTaskWindow> live_task_windows() = 0;
    // Writes tasks.json from the live table; failures are the registry's to report.
    virtual void save_tasks_json() = 0;
    // Stops every running agent, recording `cause` on its task.
    virtual void stop_live_tasks(platform::WebviewShell& app, QuitCause cause) = 0;
};

// Where the shell's modules find the link: one that knows no task until start-up links the task
// runs in (or after `nullptr`). The application keeps one under management; a test sets its own
// link in its shell's.
class TaskRegistrySlot {
public:
    TaskRegistrySlot();
    std::shared_ptr<TaskRegistryLink> get() const;
    void set(std::shared_ptr<TaskRegistryLink> link);

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<TaskRegistryLink> m_link;
};

// The application's link.
std::shared_ptr<TaskRegistryLink> task_registry(platform::WebviewShell& app);

}
