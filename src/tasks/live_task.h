#pragma once

// The in-memory record of one task the program knows about, and its saved form.

#include "sessions/provenance_records.h"
#include "tasks/task_records.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ostley::tasks {

// What the page sees of a task's state; every change it must notice advances `revision`.
struct AttentionState {
    TaskStatus status { TaskStatus::Running };
    std::uint64_t revision { 0 };
    std::optional<Pause> pause;
    std::optional<TaskStopCause> stop_cause;
    bool pausing { false };
};

struct LiveTask {
    AttentionState attention;
    std::optional<std::uint64_t> started_at; // seconds since 1970, when the current run's agent started
    LiveInfo live;
    sessions::Provenance provenance;
    std::vector<std::string> incomplete; // edits still pending when the task was last saved
    std::optional<std::string> pid_start_time;
    std::optional<WindowDesc> window;
    std::optional<std::uint32_t> pid;
    std::optional<std::int32_t> exit_code; // the last run's, 75 for a paused one
};

// A task's record with the lock that guards it. Holders lock it themselves, one record at a time.
struct LiveTaskCell {
    std::mutex mutex;
    LiveTask task;
};
using LiveTaskHandle = std::shared_ptr<LiveTaskCell>;

// The edits a saved or shown task still has open: the pending ones when there are any, else the
// list kept from the last save.
std::vector<std::string> incomplete_edits(LiveTask const& task);

Entry entry_from_live(LiveTask const& task);

// Seconds since 1970; 0 when the clock reads earlier.
std::uint64_t unix_seconds_now();

}
