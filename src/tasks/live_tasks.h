#pragma once

// The live-task table: every task this run of the program knows about (running, waiting for the
// user, or ended but neither merged nor discarded), newest first. One lock guards the map and is
// held only for map accesses; each record has its own lock.

#include "tasks/live_task.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostley::tasks {

struct LiveTaskUsage {
    std::vector<std::string> touched;
    std::optional<std::uint64_t> started_at;
};

class LiveTasks {
public:
    LiveTaskHandle get(std::string_view task_id) const;

    // Opens the task's entry for a new start. A new task gets a fresh record (true); a known one is
    // reset for the run in place, keeping its identity, provenance, window and place in the order
    // (false).
    bool begin(LiveInfo const& identity);

    // Records the running agent; the task keeps the title it was first given. Answers the identity
    // kept.
    LiveInfo start_run(LiveInfo identity, std::optional<std::uint32_t> pid, std::optional<std::string> pid_start_time);

    // Inserts under the task id with a fresh place in the order, replacing an entry of that id.
    void insert(LiveTask task);
    void remove(std::string_view task_id);

    // Snapshots, newest first; each record is copied under its own lock, one at a time.
    std::vector<Entry> records() const;
    std::vector<LiveTask> list() const;

    // Nothing when the task is unknown; else whether it is neither merged nor discarded.
    std::optional<bool> viewable(std::string_view task_id) const;
    std::optional<LiveTaskUsage> usage(std::string_view task_id) const;

private:
    struct Slot {
        std::uint64_t ordinal { 0 };
        LiveTaskHandle handle;
    };

    // The handles newest first, taken under the table lock and sorted after it is released.
    std::vector<LiveTaskHandle> handles_newest_first() const;

    mutable std::mutex m_mutex;
    std::map<std::string, Slot, std::less<>> m_tasks;
    std::uint64_t m_counter { 0 };
};

}
