#include "shell/task_registry_link.h"

#include "platform/known_folders.h"
#include "shell/task_table_file.h"

#include <mutex>

namespace ostley::shell {

namespace {

    std::mutex link_mutex;
    std::shared_ptr<TaskRegistryLink> installed_link;

}

std::shared_ptr<TaskRegistryLink> task_registry()
{
    std::lock_guard lock(link_mutex);
    if (!installed_link) {
        auto folder = platform::ostley_home();
        installed_link = std::make_shared<TaskTableFile>(
            folder ? std::optional<std::filesystem::path>(*folder / "tasks.json") : std::nullopt);
    }
    return installed_link;
}

void set_task_registry(std::shared_ptr<TaskRegistryLink> link)
{
    std::lock_guard lock(link_mutex);
    installed_link = std::move(link);
}

}
