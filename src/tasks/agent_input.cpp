#include "tasks/agent_input.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace ostley::tasks {

Result<void> write_agent_input(int fd, std::string_view line, std::chrono::milliseconds limit)
{
    std::string bytes(line);
    bytes.push_back('\n');
    std::string_view rest(bytes);
    auto first_attempt = std::chrono::steady_clock::now();
    while (!rest.empty()) {
        auto count = ::write(fd, rest.data(), rest.size());
        if (count > 0) {
            rest.remove_prefix(static_cast<std::size_t>(count));
            continue;
        }
        if (count == 0)
            return fail("the agent took no bytes of its input");
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (std::chrono::steady_clock::now() - first_attempt > limit)
                return fail("the agent is not reading its input");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        return fail(std::strerror(errno));
    }
    return {};
}

bool send_task_input(task_slots::Stdins& stdins, std::string_view task_id, std::string_view line, std::chrono::milliseconds limit)
{
    auto input = task_slots::stdins_get(stdins, task_id);
    if (!input)
        return false;
    std::lock_guard lock(input->mutex);
    if (!input->fd)
        return false;
    return write_agent_input(input->fd.get(), line, limit).has_value();
}

}
