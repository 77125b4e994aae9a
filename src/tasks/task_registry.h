#pragma once

// The task registry: one entry per run in progress, from the moment its agent runs until the run
// ends or the task is merged or discarded. It numbers the lines of each task's output log.

#include "tasks/task_records.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::tasks {

class TaskRuntime;

struct RegistryEntry {
    LiveInfo live;
    std::optional<std::filesystem::path> log_path;
    std::uint64_t ordinal { 0 };
    std::uint64_t next_seq { 0 };
};

struct RegistryPosition {
    std::optional<std::filesystem::path> log_path;
    std::uint64_t next_seq { 0 };
};

class TaskRegistry {
public:
    // Inserts with a fresh place in the order, replacing an entry of the same id.
    void insert(LiveInfo identity, std::optional<std::filesystem::path> log_path, std::uint64_t first_seq);
    // The sequence number the next published line gets, advancing it; nothing for an unknown task.
    std::optional<std::uint64_t> next_seq(std::string_view task_id);
    std::optional<RegistryPosition> get(std::string_view task_id) const;
    void remove(std::string_view task_id);
    // The runs in progress, newest first.
    std::vector<RegistryEntry> runs() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, RegistryEntry, std::less<>> m_runs;
    std::uint64_t m_counter { 0 };
};

// The runs in progress, newest first, with what the live table knows of each.
std::vector<LiveTaskItem> collect_live_tasks(TaskRuntime& runtime);

}
