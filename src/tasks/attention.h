#pragma once

// Keeps a live task's attention state (tasks/live_task.h `AttentionState`) current from the two
// things that move it: every line of the task's log as the output tail reads it, and the end of the
// agent process. Both run with the task's live-entry lock held by the caller; neither fails.
//
// The output tail's per-line handling, under the entry's lock:
//
//     LineEffect effect = apply_agent_line(cell->task.attention, line, seq);
//     // effect.before / effect.after: release the agent slot on entering waiting, take one on
//     //   leaving it; effect.changed: tasks.json must be saved;
//     // effect.attention: after unlocking, notify_task_attention(app, task_id, *effect.attention).
//
// The end of a run (also an abandoned start, and every running task stopped at quit after it set
// `pause_request` and `stopping`), under the entry's lock:
//
//     record_agent_exit(cell->task.attention, static_cast<std::uint32_t>(reported_code)); // -1 → unknown
//     ... and after unlocking: if (auto a = run_end_attention(final_status)) notify_task_attention(...);

#include "sessions/agent_line.h"
#include "sessions/request_text.h"
#include "shell/task_notifications.h"
#include "tasks/live_task.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace ostley::tasks {

// The exit code of an agent whose code could not be told.
inline constexpr std::uint32_t UnknownExitCode = 0xFFFFFFFF;
// The code with which the agent says it paused itself.
inline constexpr std::uint32_t PausedExitCode = 75;

// Applies one log line (numbered `seq` over the whole log) to a live state: the status between
// running, needs_you and waiting, the open permission and decisions, the reply texts and the pause
// hints. True when the line changed what the page must see; the revision then advanced too, except
// for the program's own "ostley_*" records, whose action already counted it. A state that is no
// longer live changes nothing.
bool parse_agent_question(AttentionState& state, sessions::AgentLine const& line, std::uint64_t seq);
bool parse_agent_question(AttentionState& state, std::string_view line, std::uint64_t seq);

// Settles the status when the agent process ended with `exit_code` (UnknownExitCode when unknown):
// paused (program's request, the agent's own pause, an interruption), stopped, done or failed. A
// merged or discarded task is left alone. `now_seconds` stamps a pause.
void record_agent_exit(AttentionState& state, std::uint32_t exit_code, std::uint64_t now_seconds = unix_seconds_now());

struct LineEffect {
    bool changed { false }; // what parse_agent_question answered: tasks.json must be saved
    TaskStatus before { TaskStatus::Running };
    TaskStatus after { TaskStatus::Running };
    std::optional<shell::TaskAttention> attention; // the desktop notification the line calls for
};

// The summary of `line` when it took the task into needs_you or waiting (`before` → `after`);
// `last_turn_text` is the reply of the agent's last finished turn. None for every other change.
std::optional<sessions::LineSummary> agent_line_summary(TaskStatus before, TaskStatus after, sessions::AgentLine const& line,
    std::string_view last_turn_text);
std::optional<sessions::LineSummary> agent_line_summary(TaskStatus before, TaskStatus after, std::string_view line,
    std::string_view last_turn_text);

// parse_agent_question, then the notification for the status change it made (from the line and the
// last turn's reply).
LineEffect apply_agent_line(AttentionState& state, sessions::AgentLine const& line, std::uint64_t seq);
LineEffect apply_agent_line(AttentionState& state, std::string_view line, std::uint64_t seq);

// The notification at the end of a run: done and failed notify, other final statuses do not; a
// task without a live entry (none) counts as failed.
std::optional<shell::TaskAttention> run_end_attention(std::optional<TaskStatus> final_status);

}
