#pragma once

// Tasks outlive the program. At start-up the saved table comes back, each task with the status its
// run reached while the program was away (from its exit file, its pause and the last quit intent);
// the agent's own sessions that stayed paused or mid-turn for more than 30 days are swept. At quit,
// every running agent is ended and its task left paused.

#include "platform/webview_shell.h"
#include "tasks/live_task.h"
#include "tasks/task_files.h"
#include "tasks/task_registry.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace ostley::tasks {

class LiveTasks;
class TaskRuntime;

struct RestoreContext {
    std::optional<PauseCause> intent; // quit or shutdown, from intent.json
};

// Reads and deletes ~/.nestrel/ostley/intent.json (deleted even when unreadable).
RestoreContext take_quit_intent();

struct RestoredStatus {
    TaskStatus status { TaskStatus::Done };
    std::optional<PauseCause> cause;
};
RestoredStatus classify_restored_task(Entry const& entry, std::optional<std::int32_t> exit_code, RestoreContext const& context);

// The live record of a saved entry: provenance as saved when it was final, else rebuilt from the log.
LiveTask build_restored_task(Entry const& entry, TaskStatus status, std::filesystem::path const& log);
void restore_saved_task(LiveTasks& live_tasks, Entry const& entry, TaskFiles const& files, RestoreContext const& context,
    std::uint64_t now_seconds);

// Restores the saved task table into the runtime at start-up, then saves it as restored.
void load_saved_tasks(TaskRuntime& runtime);

// Removes the sessions in `folder` paused (or mid-turn) more than 30 days before `now_ms`, unless
// another computer holds their lock.
void sweep_stale_agent_sessions(std::filesystem::path const& folder, std::uint64_t now_ms);

// The stop at quit: every running agent's task paused with `cause`, then its process tree ended.
void stop_live_tasks(TaskRuntime& runtime, PauseCause cause);

}
