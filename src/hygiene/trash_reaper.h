#pragma once

// The trash reaper: a background thread that commits every pending trash group once its undo window
// has passed. At its start it purges what an earlier run left in the trash folders.

#include <cstdint>
#include <memory>

namespace ostley::tasks {
class LiveTasks;
class TaskRuntime;
}

namespace ostley::hygiene {

// Starts the reaper's thread, at most once per process; the tasks that come back meanwhile keep
// their files.
void start_trash_reaper(std::shared_ptr<tasks::TaskRuntime> runtime);

// The start-up sweep: the session trash's leftovers, then every registered project's staged task
// copies, none of them while a group holds it or while it is younger than the undo window.
void sweep_trash_leftovers(std::uint64_t now_ms);

// One tick of the reaper: commits the groups due at `now_ms`.
void reap_due_trash(std::uint64_t now_ms, tasks::LiveTasks const& live_tasks);

}
