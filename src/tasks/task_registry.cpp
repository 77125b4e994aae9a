#include "tasks/task_registry.h"

#include "tasks/live_tasks.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

namespace ostley::tasks {

namespace {

    struct Registry {
        std::mutex mutex;
        std::map<std::string, RegistryEntry, std::less<>> runs;
        std::uint64_t counter { 0 };
    };

    Registry& registry()
    {
        static Registry instance;
        return instance;
    }

}

void task_registry_insert(LiveInfo identity, std::optional<std::filesystem::path> log_path, std::uint64_t first_seq)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto id = identity.task_id;
    r.runs.insert_or_assign(std::move(id), RegistryEntry { std::move(identity), std::move(log_path), ++r.counter, first_seq });
}

std::optional<std::uint64_t> task_registry_lookup(std::string_view task_id)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.runs.find(task_id);
    if (it == r.runs.end())
        return std::nullopt;
    return it->second.next_seq++;
}

std::optional<RegistryPosition> task_registry_get(std::string_view task_id)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.runs.find(task_id);
    if (it == r.runs.end())
        return std::nullopt;
    return RegistryPosition { it->second.log_path, it->second.next_seq };
}

void task_registry_remove(std::string_view task_id)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.runs.find(task_id); it != r.runs.end())
        r.runs.erase(it);
}

void task_registry_clear()
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.runs.clear();
}

std::vector<LiveTaskItem> collect_live_tasks()
{
    std::vector<std::pair<std::uint64_t, LiveTaskItem>> runs;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        for (auto const& [id, entry] : r.runs)
            runs.emplace_back(entry.ordinal, LiveTaskItem { .live = entry.live, .next_seq = entry.next_seq });
    }
    std::ranges::sort(runs, [](auto const& a, auto const& b) { return a.first > b.first; });
    std::vector<LiveTaskItem> items;
    items.reserve(runs.size());
    for (auto& [ordinal, item] : runs) {
        if (auto usage = live_task_usage(item.live.task_id)) {
            item.touched = std::move(usage->touched);
            item.started_at = usage->started_at;
        }
        items.push_back(std::move(item));
    }
    return items;
}

}
