#pragma once

// tasks.json: the saved form of the live-task table, rewritten after every change worth keeping.

#include "tasks/task_records.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostley::tasks {

class TaskRuntime;

// <home>/.nestrel/ostley/tasks.json; nothing without a home folder.
std::optional<std::filesystem::path> tasks_json_path();

// What of the newest-first records is saved: no merged or discarded task, no pause older than 30
// days, at most 20 finished windowless tasks, and at most 50 entries with the live ones first in line.
std::vector<Entry> keep_saved_entries(std::vector<Entry> entries, std::uint64_t now_seconds);

// Each task's saved form (its compact JSON) by task id: what this process last wrote of it.
using SavedForms = std::map<std::string, std::string, std::less<>>;
SavedForms saved_forms(std::vector<Entry> const& entries);

// The file's entries with this process's own changes since its last save applied: a task it holds
// that `last_saved` lacks is added (newest first) or replaces the file's entry of that id; one whose
// form changed replaces the file's entry; one it no longer holds is removed. Every other entry of the
// file stays as it is, and a task changed only by another writer keeps that writer's version.
std::vector<Entry> merge_saved_entries(std::vector<Entry> on_disk, std::vector<Entry> const& ours, SavedForms const& last_saved);

// The entries read from tasks.json at start-up count as saved by this process: one it does not
// restore is then removed by the next save.
void note_loaded_tasks(TaskRuntime& runtime, std::vector<Entry> const& loaded);

// Writes tasks.json from the runtime's live-task table, merged under the file's lock with what other
// processes wrote there (merge_saved_entries). Saves never interleave; a failure leaves the last file
// whole and is not reported.
void save_tasks_json(TaskRuntime& runtime);

}
