/*
 * Keeps the start registry and the agents' inputs, each map under its own lock. A start reserves
 * its id, checks that it is still wanted, then records its pid; whoever removes the id in between
 * cancels it, and the later steps see that by its absence.
 */
#include "tasks/task_slots.h"

#include "tasks/slots.h"

namespace ostley::task_slots {

// An id already present keeps its entry, including a recorded pid, so a second start cannot
// disturb the first.
bool reserve_task_id(Running& running, std::string_view task_id)
{
    std::lock_guard lock(running.mutex);
    return running.tasks.try_emplace(std::string(task_id), std::nullopt).second;
}

bool start_still_pending(Running& running, std::string_view task_id)
{
    std::lock_guard lock(running.mutex);
    return running.tasks.contains(task_id);
}

bool record_task_pid(Running& running, std::string_view task_id, std::uint32_t pid)
{
    std::lock_guard lock(running.mutex);
    auto it = running.tasks.find(task_id);
    if (it == running.tasks.end())
        return false;
    it->second = pid;
    return true;
}

// The outer optional is empty when the id was not registered, the inner one when the start had no
// pid yet. The slot is given back in either case, under the registry's lock.
std::optional<std::optional<std::uint32_t>> finish_running_task(Running& running, tasks::AgentSlots& slots, std::string_view task_id)
{
    std::lock_guard lock(running.mutex);
    slots.release_if_any(task_id);
    auto it = running.tasks.find(task_id);
    if (it == running.tasks.end())
        return std::nullopt;
    auto pid = it->second;
    running.tasks.erase(it);
    return pid;
}

std::vector<std::pair<std::string, std::uint32_t>> running_with_pids(Running& running)
{
    std::lock_guard lock(running.mutex);
    std::vector<std::pair<std::string, std::uint32_t>> list;
    for (auto const& [id, pid] : running.tasks) {
        if (pid)
            list.emplace_back(id, *pid);
    }
    return list;
}

void stdins_insert(Stdins& stdins, std::string_view task_id, platform::Fd writer)
{
    auto input = std::make_shared<AgentInput>();
    input->fd = std::move(writer);
    // Declared before the lock, so it is destroyed after the unlock: if this was the last handle,
    // the descriptor closes without holding up the map.
    std::shared_ptr<AgentInput> replaced;
    std::lock_guard lock(stdins.mutex);
    auto& slot = stdins.writers[std::string(task_id)];
    replaced = std::exchange(slot, std::move(input));
}

void stdins_remove(Stdins& stdins, std::string_view task_id)
{
    // Outlives the lock for the same reason as in stdins_insert. A writer that still holds a
    // handle keeps the input open until it lets go.
    std::shared_ptr<AgentInput> removed;
    std::lock_guard lock(stdins.mutex);
    if (auto it = stdins.writers.find(task_id); it != stdins.writers.end()) {
        removed = std::move(it->second);
        stdins.writers.erase(it);
    }
}

std::shared_ptr<AgentInput> stdins_get(Stdins& stdins, std::string_view task_id)
{
    std::lock_guard lock(stdins.mutex);
    auto it = stdins.writers.find(task_id);
    return it == stdins.writers.end() ? nullptr : it->second;
}

}
