#pragma once

// The task registry: one entry per run in progress, from the moment its agent runs until the run
// ends or the task is merged or discarded. It numbers the lines of each task's output log.

#include "tasks/task_records.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace ostley::tasks {

struct RegistryEntry {
    LiveInfo live;
    std::optional<std::filesystem::path> log_path;
    std::uint64_t ordinal { 0 };
    std::uint64_t next_seq { 0 };
};

// Inserts with a fresh place in the order, replacing an entry of the same id.
void task_registry_insert(LiveInfo identity, std::optional<std::filesystem::path> log_path, std::uint64_t first_seq);
// The sequence number the next published line gets, advancing it; nothing for an unknown task.
std::optional<std::uint64_t> task_registry_lookup(std::string_view task_id);

struct RegistryPosition {
    std::optional<std::filesystem::path> log_path;
    std::uint64_t next_seq { 0 };
};
std::optional<RegistryPosition> task_registry_get(std::string_view task_id);
void task_registry_remove(std::string_view task_id);
void task_registry_clear();

// The runs in progress, newest first, with what the live table knows of each.
std::vector<LiveTaskItem> collect_live_tasks();

// Restores the saved task table at start-up (task_restore.cpp).
void load_saved_tasks();

}
