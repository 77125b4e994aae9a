#pragma once

// tasks.json: the saved form of the live-task table, rewritten after every change worth keeping.

#include "tasks/task_records.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace ostley::tasks {

class TaskRuntime;

// <home>/.nestrel/ostley/tasks.json; nothing without a home folder.
std::optional<std::filesystem::path> tasks_json_path();

// What of the newest-first records is saved: no merged or discarded task, no pause older than 30
// days, at most 20 finished windowless tasks, and at most 50 entries with the live ones first in line.
std::vector<Entry> keep_saved_entries(std::vector<Entry> entries, std::uint64_t now_seconds);

// Writes tasks.json from the runtime's live-task table. Saves never interleave; a failure leaves the
// last file whole and is not reported.
void save_tasks_json(TaskRuntime& runtime);

}
