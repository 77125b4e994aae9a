/*
 * Keeps the table of discarded groups that can still be undone. A staged copy enters through
 * `reserve`, then `settle` or `drop` tells how its move ended; `queue_undo` adds task records to a
 * matching group or opens a new one. From there a group leaves by undo (`take_for_undo`, then
 * `finish_undo` or `requeue`) or by expiry through `take_due`. Callers refer to a group by its id
 * between steps, since its position in the table can change.
 */
#include "hygiene/pending_trash.h"

#include "platform/folder.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

namespace ostley::hygiene {

namespace {

    namespace fs = std::filesystem;

    // A path in its canonical form as far as it exists: a staged copy's former folder no longer
    // does, and git may list a folder under another spelling than the one it was staged with.
    std::string path_key(std::string_view path)
    {
        // Both slash directions and trailing slashes are evened out, so "/w/a/" and "/w/a" give
        // one key when the path resolves; "/" stays as it is.
        std::string slashed(path);
        std::ranges::replace(slashed, '\\', '/');
        auto canonical = platform::weakly_real_path(fs::path(slashed));
        if (!canonical)
            return fs::path(slashed).lexically_normal().string();
        auto text = canonical->string();
        while (text.size() > 1 && text.ends_with('/'))
            text.pop_back();
        return text;
    }

    bool same_path(std::string_view a, std::string_view b)
    {
        // Equal spellings are settled without asking the file system.
        return a == b || path_key(a) == path_key(b);
    }

    // A group answers to its own key, to the id of a task it holds, or to the former folder of a
    // task copy. Entries with no known origin cannot match by folder.
    bool group_matches(TrashGroup const& group, std::string_view key)
    {
        if (group.key == key)
            return true;
        if (std::ranges::any_of(group.tasks, [&](auto const& task) { return task.live.task_id == key; }))
            return true;
        return std::ranges::any_of(group.staged, [&](StagedEntry const& entry) {
            return entry.form == EntryForm::TaskCopy && !entry.origin.empty() && same_path(entry.origin, key);
        });
    }

    // The pointer leads into the vector: use it under the lock and before anything is added or
    // erased.
    TrashGroup* find_group(std::vector<TrashGroup>& groups, std::uint64_t id)
    {
        auto at = std::ranges::find(groups, id, &TrashGroup::id);
        return at == groups.end() ? nullptr : &*at;
    }

}

std::uint64_t PendingTrash::reserve(std::string key, std::vector<StagedEntry> entries, std::uint64_t now_ms)
{
    // The window runs from the reservation, so the time spent moving the copy counts. Reserved at
    // 5'000, the group is due at 15'000.
    std::lock_guard lock(m_mutex);
    auto id = m_next_id++;
    m_groups.push_back(TrashGroup { id, std::move(key), std::move(entries), {}, now_ms + undo_window_ms, GroupState::Staging });
    return id;
}

void PendingTrash::settle(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    auto* group = find_group(m_groups, id);
    if (!group)
        return;
    group->state = GroupState::Pending;
    // The key is copied because erasing shifts the elements, and `group` could then refer to
    // another one. Groups under this key that are being staged or restored stay, as their
    // operations still look them up by id.
    auto key = group->key;
    std::erase_if(m_groups, [&](TrashGroup const& other) { return other.id != id && other.key == key && other.state == GroupState::Pending; });
}

void PendingTrash::drop(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_groups, [&](TrashGroup const& group) { return group.id == id; });
}

void PendingTrash::add(std::string key, std::vector<StagedEntry> entries, std::uint64_t now_ms)
{
    // Both calls take the lock themselves; holding it here would deadlock, as the mutex is not
    // recursive.
    settle(reserve(std::move(key), std::move(entries), now_ms));
}

void PendingTrash::queue_undo(tasks::LiveTask record, std::uint64_t now_ms)
{
    std::lock_guard lock(m_mutex);
    auto const& id = record.live.task_id;
    for (auto& group : m_groups) {
        if (group.state == GroupState::Restoring)
            continue;
        // The record joins the group that holds its workspace's copy, so one undo brings back
        // both. That group's deadline does not move. A group being restored is skipped because its
        // contents were already handed to the undo.
        if ((!record.live.workspace.empty() && group_matches(group, record.live.workspace)) || group_matches(group, id)) {
            // A task queued twice is replaced, not listed twice.
            std::erase_if(group.tasks, [&](auto const& task) { return task.live.task_id == id; });
            group.tasks.push_back(std::move(record));
            return;
        }
    }
    auto key = id;
    m_groups.push_back(TrashGroup { m_next_id++, std::move(key), {}, {}, now_ms + undo_window_ms, GroupState::Pending });
    m_groups.back().tasks.push_back(std::move(record));
}

bool PendingTrash::holds_copy_at(std::string_view staged_folder) const
{
    // Resolved once, ahead of the lock, instead of once per entry.
    auto wanted = path_key(staged_folder);
    std::lock_guard lock(m_mutex);
    return std::ranges::any_of(m_groups, [&](TrashGroup const& group) {
        return std::ranges::any_of(group.staged, [&](StagedEntry const& entry) {
            return entry.form == EntryForm::TaskCopy && (entry.staged == staged_folder || path_key(entry.staged) == wanted);
        });
    });
}

bool PendingTrash::holds_task(std::string_view task_id) const
{
    std::lock_guard lock(m_mutex);
    return std::ranges::any_of(m_groups, [&](TrashGroup const& group) {
        return group.key == task_id || std::ranges::any_of(group.tasks, [&](auto const& task) { return task.live.task_id == task_id; });
    });
}

Result<TrashGroup> PendingTrash::take_for_undo(std::string_view key, std::uint64_t now_ms)
{
    std::lock_guard lock(m_mutex);
    for (auto& group : m_groups) {
        if (group.state != GroupState::Pending || !group_matches(group, key))
            continue;
        // The first match decides. With a deadline of 15'000, an undo at 14'999 succeeds and one
        // at 15'000 fails, which is the moment `take_due` starts to take the group.
        if (now_ms >= group.deadline)
            return fail("The undo window has passed");
        group.state = GroupState::Restoring;
        // The caller gets a copy and must end with `finish_undo` or `requeue`; until then the
        // group stays Restoring and `take_due` passes it by.
        return group;
    }
    return fail("Nothing to undo — it was already removed");
}

void PendingTrash::finish_undo(std::uint64_t id)
{
    drop(id);
}

void PendingTrash::requeue(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    auto at = std::ranges::find(m_groups, id, &TrashGroup::id);
    if (at == m_groups.end())
        return;
    // The deadline may have passed during the restore; the next `take_due` then takes the group.
    auto group = std::move(*at);
    m_groups.erase(at);
    group.state = GroupState::Pending;
    m_groups.push_back(std::move(group));
}

std::vector<TrashGroup> PendingTrash::take_due(std::uint64_t now_ms)
{
    std::lock_guard lock(m_mutex);
    std::vector<TrashGroup> due;
    std::vector<TrashGroup> kept;
    for (auto& group : m_groups) {
        // Groups being staged or restored are kept even past their deadline. Those taken now
        // belong to the caller, and `holds_copy_at` no longer sees them.
        if (group.state == GroupState::Pending && group.deadline <= now_ms)
            due.push_back(std::move(group));
        else
            kept.push_back(std::move(group));
    }
    m_groups = std::move(kept);
    return due;
}

}
