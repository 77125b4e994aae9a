#include "hygiene/trash_reaper.h"

#include "base/clock.h"
#include "hygiene/task_trash.h"
#include "hygiene/trash_entries.h"
#include "shell/projects_store.h"
#include "tasks/task_runtime.h"
#include "worktrees/git_runner.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

namespace ostley::hygiene {

void sweep_trash_leftovers(std::uint64_t now_ms)
{
    namespace fs = std::filesystem;
    std::vector<StagedEntry> leftovers;
    auto [sessions, session_trash] = session_trash_dirs();
    std::error_code error;
    for (fs::directory_iterator it(session_trash, error), end; !error && it != end; it.increment(error)) {
        if (auto entry = parse_trashed_session(sessions, it->path()))
            leftovers.push_back(std::move(*entry));
    }
    for (auto const& project : shell::load_projects()) {
        if (project.local_path.empty())
            continue;
        if (auto listing = worktrees::git_capture(project.local_path, { "worktree", "list", "--porcelain" })) {
            for (auto& entry : trash_leftovers(project.local_path, *listing))
                leftovers.push_back(std::move(entry));
        }
    }
    for (auto const& entry : leftovers) {
        if (sweep_may_purge(entry, now_ms))
            (void)purge_staged(entry);
    }
}

void reap_due_trash(std::uint64_t now_ms, tasks::LiveTasks const& live_tasks)
{
    for (auto const& group : take_pending_trash(now_ms))
        commit_trash_entry(group, live_tasks);
}

void start_trash_reaper(std::shared_ptr<tasks::TaskRuntime> runtime)
{
    static std::once_flag once;
    std::call_once(once, [runtime = std::move(runtime)] {
        std::thread([runtime] {
            sweep_trash_leftovers(unix_millis_now());
            while (true) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                reap_due_trash(unix_millis_now(), runtime->live_tasks);
            }
        }).detach();
    });
}

}
