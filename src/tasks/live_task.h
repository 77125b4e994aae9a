#pragma once

// The in-memory record of one task the program knows about, and its saved form.

#include "base/clock.h"
#include "sessions/provenance_records.h"
#include "tasks/task_records.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ostley::tasks {

// A decision the agent waits on.
struct PendingQuestion {
    std::string id;
    std::uint64_t option_count { 0 };
    bool multi_select { false };
};

// The remembered outcome of one executed task action, by the page's request id.
struct ActionOutcome {
    std::string request_id;
    bool failed { false };
    std::string text; // the result text or the error text
};

// What the page sees of a task's state; every change it must notice advances `revision`. A new run
// starts from a fresh state (keeping only the revision count).
struct AttentionState {
    TaskStatus status { TaskStatus::Running };
    std::uint64_t revision { 0 };
    std::optional<Pause> pause;
    std::optional<TaskStopCause> stop_cause;
    bool pausing { false };

    std::optional<std::uint64_t> pending_perm; // the seq of the permission line the agent waits on
    std::vector<PendingQuestion> pending_questions; // in arrival order
    std::deque<ActionOutcome> outcomes; // the last 64, oldest first
    bool stopping { false }; // a stop (or a quit) was asked for during this run

    bool turn_error { false }; // the last turn ended with stopKind "error"
    bool busy_elsewhere { false }; // the agent said its session is open elsewhere
    std::optional<PauseCause> pause_request; // a pause the program itself asked for (quit)
    std::optional<PauseCause> pause_hint; // the cause of the agent's last "paused" event
    std::string reply_buffer; // the current turn's text
    std::string last_reply; // the reply of the last finished turn
};

struct LiveTask {
    AttentionState attention;
    std::optional<std::uint64_t> started_at; // seconds since 1970, when the current run's agent started
    LiveInfo live;
    sessions::Provenance provenance;
    std::vector<std::string> incomplete; // edits still pending when the task was last saved
    std::optional<std::string> pid_start_time;
    std::optional<shell::WindowDesc> window;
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

}
