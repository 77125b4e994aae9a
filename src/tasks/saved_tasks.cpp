#include "tasks/saved_tasks.h"

#include "json/json.h"
#include "platform/known_folders.h"
#include "platform/locked_update.h"
#include "tasks/live_task.h"
#include "tasks/task_runtime.h"

#include <algorithm>
#include <set>

namespace ostley::tasks {

namespace {

    constexpr std::uint64_t paused_keep_seconds = 2'592'000;
    constexpr std::size_t finished_windowless_keep = 20;
    constexpr std::size_t saved_entries_cap = 50;

}

std::optional<std::filesystem::path> tasks_json_path()
{
    auto home = platform::ostley_home();
    if (!home)
        return std::nullopt;
    return *home / "tasks.json";
}

std::vector<Entry> keep_saved_entries(std::vector<Entry> entries, std::uint64_t now_seconds)
{
    std::erase_if(entries, [](Entry const& e) { return e.status == TaskStatus::Merged || e.status == TaskStatus::Discarded; });
    std::erase_if(entries, [&](Entry const& e) {
        if (e.status != TaskStatus::Paused || !e.pause)
            return false;
        auto age = now_seconds > e.pause->at ? now_seconds - e.pause->at : 0;
        return age > paused_keep_seconds;
    });
    std::size_t windowless_finished = 0;
    std::erase_if(entries, [&](Entry const& e) {
        if ((e.status != TaskStatus::Done && e.status != TaskStatus::Failed) || e.window)
            return false;
        return ++windowless_finished > finished_windowless_keep;
    });
    auto live = static_cast<std::size_t>(std::ranges::count_if(entries, [](Entry const& e) { return is_live(e.status); }));
    auto finished_room = live >= saved_entries_cap ? 0 : saved_entries_cap - live;
    std::size_t kept_live = 0;
    std::size_t kept_finished = 0;
    std::erase_if(entries, [&](Entry const& e) {
        if (is_live(e.status))
            return !(kept_live < saved_entries_cap && ++kept_live);
        return !(kept_finished < finished_room && ++kept_finished);
    });
    return entries;
}

SavedForms saved_forms(std::vector<Entry> const& entries)
{
    SavedForms forms;
    for (auto const& entry : entries)
        forms.emplace(entry.live.task_id, json::to_compact(entry));
    return forms;
}

std::vector<Entry> merge_saved_entries(std::vector<Entry> on_disk, std::vector<Entry> const& ours, SavedForms const& last_saved)
{
    std::set<std::string, std::less<>> held;
    for (auto const& entry : ours)
        held.insert(entry.live.task_id);
    // Removed here since the last save: gone from the file too.
    std::erase_if(on_disk, [&](Entry const& e) { return last_saved.contains(e.live.task_id) && !held.contains(e.live.task_id); });
    // Oldest first, so that each task added here goes before the ones added after it.
    for (auto it = ours.rbegin(); it != ours.rend(); ++it) {
        auto known = last_saved.find(it->live.task_id);
        bool added = known == last_saved.end();
        if (!added && known->second == json::to_compact(*it))
            continue; // not changed here: the file's version stands, or its removal by another writer
        auto same = std::ranges::find_if(on_disk, [&](Entry const& e) { return e.live.task_id == it->live.task_id; });
        if (same != on_disk.end())
            *same = *it;
        else if (added)
            on_disk.insert(on_disk.begin(), *it);
    }
    return on_disk;
}

void note_loaded_tasks(TaskRuntime& runtime, std::vector<Entry> const& loaded)
{
    std::lock_guard lock(runtime.save_lock);
    runtime.saved_forms = saved_forms(loaded);
}

void save_tasks_json(TaskRuntime& runtime)
{
    std::lock_guard lock(runtime.save_lock);
    auto path = tasks_json_path();
    if (!path)
        return;
    // Another process with the same home (the command driver, a second program after the first one's
    // lock was lost) writes this file too: under the lock beside it, the file is read again and only
    // what this process added, changed or removed since its last save is applied to it.
    auto held = platform::lock_beside(*path);
    if (!held)
        return;
    auto now = unix_seconds_now();
    auto ours = runtime.live_tasks.records();
    Manifest manifest;
    manifest.tasks = keep_saved_entries(merge_saved_entries(load_manifest(*path, now).tasks, ours, runtime.saved_forms), now);
    if (save_manifest(*path, manifest))
        runtime.saved_forms = saved_forms(ours);
}

}
