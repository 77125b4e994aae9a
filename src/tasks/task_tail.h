#pragma once

// The waiter of one run: a thread that follows the task's output log every 80 ms into `task-output`
// events, feeding each line to the task's live entry on the way, and that closes the run when the
// agent has ended (exit file, slot, start registry, stdin, live entry, task record, task table,
// notification, `task-done`). Everything of the run it changes is the application's task runtime.
//
// The agent is reaped only after its task has left `task_slots::Running`: until then its pid stays
// taken (a zombie), so a stop that finds the pid there can never end a stranger that reused it.

#include "platform/process.h"
#include "platform/webview_shell.h"
#include "sessions/agent_line.h"
#include "shell/task_notifications.h"
#include "tasks/task_event_records.h"
#include "tasks/task_files.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::commands {
class WorkUnderWay;
}

namespace ostley::tasks {

class LiveTasks;
class TaskRuntime;

inline constexpr std::chrono::milliseconds tail_interval { 80 };

struct TailState {
    std::filesystem::path path;
    std::string pending; // bytes after the last newline: an incomplete line
    std::uint64_t offset { 0 }; // bytes of the log consumed
};

// The complete lines appended since the last call (without CR LF / LF; invalid UTF-8 as U+FFFD).
// The log is opened anew each call; a log shorter than the offset gives nothing and the offset stays.
std::vector<std::string> read_new_log_lines(TailState& state);
// What is left after the last newline, as one line; nothing when that is empty.
std::optional<std::string> take_pending_line(TailState& state);

// A non-blocking look at the child that does not reap it: true only while it has not ended.
bool process_running(int pid);
// Waits until the child has ended without reaping it; its exit code (128 + n for signal n).
std::optional<int> wait_without_reaping(int pid);

// The session's authored-files record in ~/.nestrel/ostley/authored, best effort: nothing without a
// home folder or a valid session id.
void write_authored(sessions::Provenance const& provenance);

struct LineOutcome {
    std::uint64_t rev { 0 };
    bool save { false };
    bool authored { false }; // the session's authored files grew: its record is to be written again
    std::optional<shell::TaskAttention> attention;
};
// The line applied to the task's live entry; nothing when the task has none.
std::optional<LineOutcome> handle_agent_line(TaskRuntime& runtime, std::string_view task_id, sessions::AgentLine const& line, std::uint64_t seq);

// What the lines of one read of the log leave to write: tasks.json and the session's authored-files
// record, each once for all of them. A busy agent touches a new file every few lines, and each of
// these writes costs more than the lines of a whole read.
struct LineWrites {
    bool save { false };
    bool authored { false };
};
// Publishes one line: its seq from the task registry, its effect on the live entry, the event and
// the notification it calls for; the writes it calls for are added to `writes`.
void emit_task_output(platform::WebviewShell& app, std::string_view task_id, std::string const& line, LineWrites& writes);
// Makes the writes the published lines called for.
void finish_line_writes(platform::WebviewShell& app, std::string_view task_id, LineWrites const& writes);
// Publishes the lines of one read, then makes the writes they called for.
void emit_task_outputs(platform::WebviewShell& app, std::string_view task_id, std::vector<std::string> const& lines);

struct RunEnd {
    std::string workspace;
    TaskStatus status { TaskStatus::Failed };
    TaskDoneEvent event;
};
// Closes the run in the live entry. The exit applies only while the task is still live: a task the
// quit already paused, or one merged or discarded, keeps its status.
std::optional<RunEnd> record_task_end(LiveTasks& live_tasks, std::string_view task_id, std::int32_t reported_code);

// Follows the log from `start_offset` until the agent has ended and the log is drained; false when
// it left before that because the program is closing (`under_way` says so).
bool tail_task_log(TailState& state, int pid, platform::WebviewShell& app, std::string_view task_id,
    std::chrono::milliseconds interval = tail_interval, commands::WorkUnderWay const* under_way = nullptr);

// The waiter's body: the tail, then the end of the run. A program that closes while the agent still
// runs leaves the run as the quit saved it, for the next start to take up.
void await_task_end(platform::WebviewShell& app, std::string task_id, platform::Child child, TaskFiles files, std::uint64_t start_offset,
    commands::WorkUnderWay const* under_way = nullptr);
// Starts the waiter on a thread of its own and returns at once. It counts among the work under way
// (when the shell's state has commands::WorkUnderWay), so the shell outlives it.
void start_task_threads(platform::WebviewShell& app, std::string task_id, platform::Child child, TaskFiles files, std::uint64_t start_offset);

}
