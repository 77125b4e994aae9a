#pragma once

// The trash reaper: a background thread that commits every pending trash group once its undo window
// has passed. At its start it purges what an earlier run left in the trash folders.

#include <cstdint>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace ostley::tasks {
class LiveTasks;
class TaskRuntime;
}

namespace ostley::hygiene {

class PendingTrash;

// The reaper of one running program; start-up keeps one under management. Its thread ends with the
// object.
class TrashReaper {
public:
    TrashReaper(std::shared_ptr<tasks::TaskRuntime> runtime, std::shared_ptr<PendingTrash> pending);
    TrashReaper(TrashReaper const&) = delete;
    TrashReaper& operator=(TrashReaper const&) = delete;

    // Starts the thread, which sweeps the leftovers and then commits each group when it falls due;
    // later calls do nothing. The tasks that come back meanwhile keep their files.
    void start();

private:
    std::shared_ptr<tasks::TaskRuntime> m_runtime;
    std::shared_ptr<PendingTrash> m_pending;
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::jthread m_thread; // last: it stops and is joined before the rest goes
};

// The start-up sweep: the session trash's leftovers, then every registered project's staged task
// copies, none of them while a group of `pending` holds it or while it is younger than the undo
// window.
void sweep_trash_leftovers(std::uint64_t now_ms, PendingTrash const& pending);

// One tick of the reaper: commits the groups due at `now_ms`.
void reap_due_trash(std::uint64_t now_ms, PendingTrash& pending, tasks::LiveTasks const& live_tasks);

}
