/*
 * Finishes off trash in the background: one sweep over what lies in the trash folders, then a look
 * at the pending table about twice a second until the object goes. The sweep finds its entries
 * through folder and git listings, the later ticks through `PendingTrash` alone. `m_mutex` guards
 * starting and waiting, not the commits.
 */
#include "hygiene/trash_reaper.h"

#include "base/clock.h"
#include "hygiene/pending_trash.h"
#include "hygiene/task_trash.h"
#include "hygiene/trash_entries.h"
#include "shell/projects_store.h"
#include "tasks/task_runtime.h"
#include "worktrees/git_runner.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace ostley::hygiene {

void sweep_trash_leftovers(std::uint64_t now_ms, PendingTrash const& pending)
{
    std::vector<StagedEntry> leftovers;
    if (auto dirs = session_trash_dirs())
        leftovers = trashed_sessions(dirs->first, dirs->second);
    // A project whose listing fails is passed over and the rest are still swept.
    for (auto const& project : shell::load_projects()) {
        if (project.local_path.empty())
            continue;
        if (auto listing = worktrees::git_capture(project.local_path, { "worktree", "list", "--porcelain" })) {
            for (auto& entry : trash_leftovers(project.local_path, *listing))
                leftovers.push_back(std::move(entry));
        }
    }
    for (auto const& entry : leftovers) {
        if (!sweep_may_purge(entry, now_ms, pending))
            continue;
        if (auto purged = purge_staged(entry); !purged)
            std::fprintf(stderr, "[trash] kept %s: %s\n", entry.staged.c_str(), purged.error().message.c_str());
    }
}

void reap_due_trash(std::uint64_t now_ms, PendingTrash& pending, tasks::LiveTasks const& live_tasks)
{
    for (auto const& group : pending.take_due(now_ms))
        commit_trash_entry(group, live_tasks);
}

TrashReaper::TrashReaper(std::shared_ptr<tasks::TaskRuntime> runtime, std::shared_ptr<PendingTrash> pending)
    : m_runtime(std::move(runtime))
    , m_pending(std::move(pending))
{
}

void TrashReaper::start()
{
    // Two callers at once must not both find the thread missing. The sweep runs before the new
    // thread takes this mutex, so `start` returns without waiting for it.
    std::lock_guard lock(m_mutex);
    if (m_thread.joinable())
        return;
    m_thread = std::jthread([this](std::stop_token stop) {
        sweep_trash_leftovers(unix_millis_now(), *m_pending);
        std::unique_lock lock(m_mutex);
        while (true) {
            // Nothing but a stop request wakes it early.
            m_wake.wait_for(lock, stop, std::chrono::milliseconds(500), [] { return false; });
            if (stop.stop_requested())
                return;
            // Let go during the commits, which may run git, and taken again because `wait_for`
            // needs it held.
            lock.unlock();
            reap_due_trash(unix_millis_now(), *m_pending, m_runtime->live_tasks);
            lock.lock();
        }
    });
}

}
