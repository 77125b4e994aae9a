#include "tasks/agent_input.h"

#include <mutex>

namespace ostley::tasks {

bool send_task_input(task_slots::Stdins& stdins, std::string_view task_id, std::string_view line, std::chrono::milliseconds limit)
{
    auto input = task_slots::stdins_get(stdins, task_id);
    if (!input)
        return false;
    std::lock_guard lock(input->mutex);
    if (!input->fd)
        return false;
    return sessions::write_agent_input(input->fd, line, limit).has_value();
}

}
