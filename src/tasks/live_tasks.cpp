/*
 * Keeps the live tasks as shared cells in a map, each with an ordinal that gives its place in the
 * order. The methods take the table lock just long enough to find or copy handles, then lock one
 * cell at a time, so a busy record does not hold up the whole table. A run goes through begin,
 * which clears the previous run's state, and then start_run, which records the process.
 */
#include "tasks/live_tasks.h"

#include "sessions/prompt_title.h"

#include <algorithm>

namespace ostley::tasks {

std::vector<LiveTaskHandle> LiveTasks::handles_newest_first() const
{
    // Copying a slot copies a shared pointer, not the task, so the table lock is held briefly and
    // the cells stay alive after it is released.
    std::vector<Slot> slots;
    {
        std::lock_guard lock(m_mutex);
        slots.reserve(m_tasks.size());
        for (auto const& [id, slot] : m_tasks)
            slots.push_back(slot);
    }
    std::ranges::sort(slots, [](Slot const& a, Slot const& b) { return a.ordinal > b.ordinal; });
    std::vector<LiveTaskHandle> handles;
    handles.reserve(slots.size());
    for (auto& slot : slots)
        handles.push_back(std::move(slot.handle));
    return handles;
}

LiveTaskHandle LiveTasks::get(std::string_view task_id) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_tasks.find(task_id);
    if (it == m_tasks.end())
        return nullptr;
    return it->second.handle;
}

bool LiveTasks::begin(LiveInfo const& identity)
{
    if (auto cell = get(identity.task_id)) {
        std::lock_guard lock(cell->mutex);
        auto& task = cell->task;
        // Fields not named here fall back to their defaults, so old questions, outcomes and the
        // stop flag vanish. The count goes on, say from 7 to 8, so the page sees the reset as a
        // change.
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
    insert(std::move(task));
    return true;
}

LiveInfo LiveTasks::start_run(LiveInfo identity, std::optional<std::uint32_t> pid, std::optional<std::string> pid_start_time)
{
    auto cell = get(identity.task_id);
    // An unknown task is not created here; the identity comes back unchanged and nothing is
    // recorded.
    if (!cell)
        return identity;
    std::lock_guard lock(cell->mutex);
    auto& task = cell->task;
    // The task keeps the title it was first given across resumes and continuations; a prompt that
    // came without a title is saved as its title text, not with the resume wrapping around it.
    if (!task.live.prompt.empty())
        identity.prompt = sessions::resume_prompt_title(task.live.prompt);
    task.live = identity;
    // Without a pid there is no start time either.
    task.started_at = pid ? std::optional(unix_seconds_now()) : std::nullopt;
    task.pid = pid;
    task.pid_start_time = std::move(pid_start_time);
    return identity;
}

void LiveTasks::insert(LiveTask task)
{
    auto cell = std::make_shared<LiveTaskCell>();
    // The id is copied before the task is moved into the cell, since it is still needed as the map
    // key.
    auto id = task.live.task_id;
    cell->task = std::move(task);
    std::lock_guard lock(m_mutex);
    // Replacing an entry swaps in a new cell; handles taken earlier still point to the old record.
    m_tasks.insert_or_assign(std::move(id), Slot { ++m_counter, std::move(cell) });
}

void LiveTasks::remove(std::string_view task_id)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_tasks.find(task_id); it != m_tasks.end())
        m_tasks.erase(it);
}

std::vector<Entry> LiveTasks::records() const
{
    std::vector<Entry> entries;
    // Records are copied one after another, so the list may mix states from slightly different
    // moments.
    for (auto const& cell : handles_newest_first()) {
        std::lock_guard lock(cell->mutex);
        entries.push_back(entry_from_live(cell->task));
    }
    return entries;
}

std::vector<LiveTask> LiveTasks::list() const
{
    std::vector<LiveTask> tasks;
    for (auto const& cell : handles_newest_first()) {
        std::lock_guard lock(cell->mutex);
        tasks.push_back(cell->task);
    }
    return tasks;
}

std::optional<bool> LiveTasks::viewable(std::string_view task_id) const
{
    auto cell = get(task_id);
    if (!cell)
        return std::nullopt;
    std::lock_guard lock(cell->mutex);
    auto status = cell->task.attention.status;
    return status != TaskStatus::Merged && status != TaskStatus::Discarded;
}

std::optional<LiveTaskUsage> LiveTasks::usage(std::string_view task_id) const
{
    auto cell = get(task_id);
    if (!cell)
        return std::nullopt;
    std::lock_guard lock(cell->mutex);
    return LiveTaskUsage { cell->task.provenance.touched, cell->task.started_at };
}

}
