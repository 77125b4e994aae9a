/*
 * Keeps the runs in a map by task id, with one mutex over the map and the ordinal counter. Callers
 * get copies, never references into the map, so a result may be out of date once the lock is
 * released.
 */
#include "tasks/task_registry.h"

#include "tasks/task_runtime.h"

#include <algorithm>

namespace ostley::tasks {

void TaskRegistry::insert(LiveInfo identity, std::optional<std::filesystem::path> log_path, std::uint64_t first_seq)
{
    std::lock_guard lock(m_mutex);
    // Copied before the identity is moved into the entry below.
    auto id = identity.task_id;
    // A replaced entry gets a new ordinal too, so a restarted task moves to the front of the list.
    m_runs.insert_or_assign(std::move(id), RegistryEntry { std::move(identity), std::move(log_path), ++m_counter, first_seq });
}

std::optional<std::uint64_t> TaskRegistry::next_seq(std::string_view task_id)
{
    std::lock_guard lock(m_mutex);
    auto it = m_runs.find(task_id);
    if (it == m_runs.end())
        return std::nullopt;
    // Returns the old value and stores the next: 5 is handed out, 6 is kept. The lock stops two
    // callers from getting the same number.
    return it->second.next_seq++;
}

std::optional<RegistryPosition> TaskRegistry::get(std::string_view task_id) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_runs.find(task_id);
    if (it == m_runs.end())
        return std::nullopt;
    return RegistryPosition { it->second.log_path, it->second.next_seq };
}

void TaskRegistry::remove(std::string_view task_id)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_runs.find(task_id); it != m_runs.end())
        m_runs.erase(it);
}

std::vector<RegistryEntry> TaskRegistry::runs() const
{
    std::vector<RegistryEntry> runs;
    {
        std::lock_guard lock(m_mutex);
        runs.reserve(m_runs.size());
        for (auto const& [id, entry] : m_runs)
            runs.push_back(entry);
    }
    // The map is ordered by id, so newest first needs this sort; it works on the copy, outside the
    // lock.
    std::ranges::sort(runs, [](RegistryEntry const& a, RegistryEntry const& b) { return a.ordinal > b.ordinal; });
    return runs;
}

std::vector<LiveTaskItem> collect_live_tasks(TaskRuntime& runtime)
{
    std::vector<LiveTaskItem> items;
    for (auto& run : runtime.registry.runs()) {
        LiveTaskItem item { .live = std::move(run.live), .next_seq = run.next_seq };
        // A run the live table does not know is still listed, with no touched files and no start
        // time.
        if (auto usage = runtime.live_tasks.usage(item.live.task_id)) {
            item.touched = std::move(usage->touched);
            item.started_at = usage->started_at;
        }
        items.push_back(std::move(item));
    }
    return items;
}

}
