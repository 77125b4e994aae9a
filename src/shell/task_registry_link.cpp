/*
 * Holds the link through which the shell reaches the task registry, with a do-nothing link
 * standing in until a real one is set. Callers get a shared pointer copied under the mutex and use
 * it after the lock is released, so a link replaced meanwhile lives until they finish.
 */
#include "shell/task_registry_link.h"

#include "platform/required_state.h"

namespace ostley::shell {

namespace {

    // Until start-up links the task runs in, the shell knows no task: windows get the plain title and
    // nothing is recorded or saved.
    class NoTasks final : public TaskRegistryLink {
    public:
        std::optional<TaskTitleSource> live_task_title_source(std::string_view) override { return std::nullopt; }
        bool set_live_task_window(std::string_view, std::optional<WindowDesc>) override { return false; }
        std::vector<SavedTaskWindow> live_task_windows() override { return {}; }
        void save_tasks_json() override { }
        void stop_live_tasks(platform::WebviewShell&, QuitCause) override { }
    };

}

TaskRegistrySlot::TaskRegistrySlot()
    : m_link(std::make_shared<NoTasks>())
{
}

std::shared_ptr<TaskRegistryLink> TaskRegistrySlot::get() const
{
    std::lock_guard lock(m_mutex);
    return m_link;
}

void TaskRegistrySlot::set(std::shared_ptr<TaskRegistryLink> link)
{
    std::lock_guard lock(m_mutex);
    // A null link is swapped for a fresh NoTasks, so get() never returns null and callers need no
    // check.
    m_link = link ? std::move(link) : std::make_shared<NoTasks>();
}

std::shared_ptr<TaskRegistryLink> task_registry(platform::WebviewShell& app)
{
    return platform::required_state<TaskRegistrySlot>(app.state(), "shell::TaskRegistrySlot")->get();
}

}
