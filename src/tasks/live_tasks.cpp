#include "tasks/live_tasks.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

namespace ostley::tasks {

namespace {

    struct Slot {
        std::uint64_t ordinal { 0 };
        LiveTaskHandle handle;
    };

    struct Table {
        std::mutex mutex;
        std::map<std::string, Slot, std::less<>> tasks;
        std::uint64_t counter { 0 };
    };

    Table& table()
    {
        static Table instance;
        return instance;
    }

    // The handles newest first, taken under the table lock and sorted after it is released.
    std::vector<LiveTaskHandle> handles_newest_first()
    {
        std::vector<Slot> slots;
        {
            auto& t = table();
            std::lock_guard lock(t.mutex);
            slots.reserve(t.tasks.size());
            for (auto const& [id, slot] : t.tasks)
                slots.push_back(slot);
        }
        std::ranges::sort(slots, [](Slot const& a, Slot const& b) { return a.ordinal > b.ordinal; });
        std::vector<LiveTaskHandle> handles;
        handles.reserve(slots.size());
        for (auto& slot : slots)
            handles.push_back(std::move(slot.handle));
        return handles;
    }

    // The title a task had before it was resumed or continued. The prompt kept in the table is
    // already that title, so it comes back as it is.
    std::string title_before_resume(std::string const& prompt)
    {
        return prompt;
    }

}

LiveTaskHandle live_task_get(std::string_view task_id)
{
    auto& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.tasks.find(task_id);
    if (it == t.tasks.end())
        return nullptr;
    return it->second.handle;
}

bool begin_live_task(LiveInfo const& identity)
{
    if (auto cell = live_task_get(identity.task_id)) {
        std::lock_guard lock(cell->mutex);
        auto& task = cell->task;
        task.attention = AttentionState { .revision = task.attention.revision + 1 };
        task.started_at.reset();
        task.pid.reset();
        task.pid_start_time.reset();
        task.exit_code.reset();
        task.incomplete.clear();
        return false;
    }
    LiveTask task;
    task.live = identity;
    task_map_insert(std::move(task));
    return true;
}

LiveInfo start_live_run(LiveInfo identity, std::optional<std::uint32_t> pid, std::optional<std::string> pid_start_time)
{
    auto cell = live_task_get(identity.task_id);
    if (!cell)
        return identity;
    std::lock_guard lock(cell->mutex);
    auto& task = cell->task;
    if (!task.live.prompt.empty())
        identity.prompt = title_before_resume(task.live.prompt);
    task.live = identity;
    task.started_at = pid ? std::optional(unix_seconds_now()) : std::nullopt;
    task.pid = pid;
    task.pid_start_time = std::move(pid_start_time);
    return identity;
}

void task_map_insert(LiveTask task)
{
    auto cell = std::make_shared<LiveTaskCell>();
    auto id = task.live.task_id;
    cell->task = std::move(task);
    auto& t = table();
    std::lock_guard lock(t.mutex);
    t.tasks.insert_or_assign(std::move(id), Slot { ++t.counter, std::move(cell) });
}

void live_task_remove(std::string_view task_id)
{
    auto& t = table();
    std::lock_guard lock(t.mutex);
    if (auto it = t.tasks.find(task_id); it != t.tasks.end())
        t.tasks.erase(it);
}

std::vector<Entry> live_task_records()
{
    std::vector<Entry> entries;
    for (auto const& cell : handles_newest_first()) {
        std::lock_guard lock(cell->mutex);
        entries.push_back(entry_from_live(cell->task));
    }
    return entries;
}

std::vector<LiveTask> live_task_list()
{
    std::vector<LiveTask> tasks;
    for (auto const& cell : handles_newest_first()) {
        std::lock_guard lock(cell->mutex);
        tasks.push_back(cell->task);
    }
    return tasks;
}

std::optional<bool> live_task_viewable(std::string_view task_id)
{
    auto cell = live_task_get(task_id);
    if (!cell)
        return std::nullopt;
    std::lock_guard lock(cell->mutex);
    auto status = cell->task.attention.status;
    return status != TaskStatus::Merged && status != TaskStatus::Discarded;
}

std::optional<LiveTaskUsage> live_task_usage(std::string_view task_id)
{
    auto cell = live_task_get(task_id);
    if (!cell)
        return std::nullopt;
    std::lock_guard lock(cell->mutex);
    return LiveTaskUsage { cell->task.provenance.touched, cell->task.started_at };
}

void live_tasks_clear()
{
    auto& t = table();
    std::lock_guard lock(t.mutex);
    t.tasks.clear();
}

}
