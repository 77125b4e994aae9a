#include "shell/task_registry_link.h"

#include <mutex>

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

    std::mutex link_mutex;
    std::shared_ptr<TaskRegistryLink> installed_link;

}

std::shared_ptr<TaskRegistryLink> task_registry()
{
    std::lock_guard lock(link_mutex);
    if (!installed_link)
        installed_link = std::make_shared<NoTasks>();
    return installed_link;
}

void set_task_registry(std::shared_ptr<TaskRegistryLink> link)
{
    std::lock_guard lock(link_mutex);
    installed_link = std::move(link);
}

}
