#pragma once

// The live-task table: every task this run of the program knows about (running, waiting for the
// user, or ended but neither merged nor discarded), newest first. One lock guards the map and is
// held only for map accesses; each record has its own lock.

#include "tasks/live_task.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace ostley::tasks {

LiveTaskHandle live_task_get(std::string_view task_id);

// Opens the task's entry for a new start. A new task gets a fresh record (true); a known one is
// reset for the run in place, keeping its identity, provenance, window and place in the order (false).
bool begin_live_task(LiveInfo const& identity);

// Records the running agent; the task keeps the title it was first given. Answers the identity kept.
LiveInfo start_live_run(LiveInfo identity, std::optional<std::uint32_t> pid, std::optional<std::string> pid_start_time);

// Inserts under the task id with a fresh place in the order, replacing an entry of that id.
void task_map_insert(LiveTask task);
void live_task_remove(std::string_view task_id);

// Snapshots, newest first; each record is copied under its own lock, one at a time.
std::vector<Entry> live_task_records();
std::vector<LiveTask> live_task_list();

// Nothing when the task is unknown; else whether it is neither merged nor discarded.
std::optional<bool> live_task_viewable(std::string_view task_id);

struct LiveTaskUsage {
    std::vector<std::string> touched;
    std::optional<std::uint64_t> started_at;
};
std::optional<LiveTaskUsage> live_task_usage(std::string_view task_id);

// Empties the table (tests and the restore pass start from nothing).
void live_tasks_clear();

}
