#include "shell/task_registry_link.h"

#include "shell/live_task_table.h"

#include <mutex>

namespace ostley::shell {

namespace {

    std::mutex link_mutex;
    std::shared_ptr<TaskRegistryLink> installed_link;

}

std::shared_ptr<TaskRegistryLink> task_registry()
{
    std::lock_guard lock(link_mutex);
    if (!installed_link)
        installed_link = std::make_shared<LiveTaskTable>();
    return installed_link;
}

void set_task_registry(std::shared_ptr<TaskRegistryLink> link)
{
    std::lock_guard lock(link_mutex);
    installed_link = std::move(link);
}

}
