#include "tasks/saved_tasks.h"

#include "platform/known_folders.h"
#include "tasks/live_task.h"
#include "tasks/task_runtime.h"

#include <algorithm>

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

void save_tasks_json(TaskRuntime& runtime)
{
    std::lock_guard lock(runtime.save_lock);
    auto path = tasks_json_path();
    if (!path)
        return;
    Manifest manifest;
    manifest.tasks = keep_saved_entries(runtime.live_tasks.records(), unix_seconds_now());
    (void)save_manifest(*path, manifest);
}

}
