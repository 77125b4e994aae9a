#pragma once

// `run_task`: from the page's spec to a running agent registered everywhere the rest of the program
// looks for it. The start reserves the task id, opens the task's live entry, refreshes the
// organisation's agent cap, waits for a machine-wide agent slot (telling the page once with
// `task-queued`), marks the run boundary in the log, prepares the workspace (a safe copy or the
// folder itself), starts the agent with the project's secrets, sends it the prompt and its
// attachments, registers the run and hands it to its waiter thread. Every failure after the live
// entry was opened gives the slot and the id back and removes (or closes) the entry.

#include "base/result.h"
#include "platform/process.h"
#include "platform/webview_shell.h"
#include "tasks/live_tasks.h"
#include "tasks/supervisor.h"
#include "tasks/task_args_records.h"
#include "tasks/task_event_records.h"
#include "tasks/task_files.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace ostley::tasks {

inline constexpr std::string_view waiting_for_slot = "Waiting for a free agent slot";
inline constexpr std::string_view cancelled_during_startup = "task cancelled during startup";

Result<LaunchInfo> run_task(platform::WebviewShell& app, TaskSpec spec);

// `task-queued` with the reason, or null when the wait has ended.
void emit_task_queued(platform::WebviewShell& app, std::string_view task_id, std::optional<std::string_view> reason);

// The identity the live-task table records while the task waits, and once its agent runs.
LiveInfo pending_live_info(TaskSpec const& spec);
LiveInfo launch_live_info(TaskSpec const& spec, LaunchInfo const& launch);

// Ends the run of a task whose start was given up: a stop is recorded, then an unknown exit.
void mark_start_abandoned(LiveTasks& live_tasks, std::string_view task_id);

// The project's secrets that may reach a task's agent, as environment pairs in list order.
EnvList project_secret_env(TaskSpec const& spec);

struct Launched {
    platform::Child child;
    LaunchInfo info;
    TaskFiles files;
};
// The blocking part of a start: workspace, credentials, environment, agent start and pid records.
Result<Launched> launch_task(platform::WebviewShell& app, std::filesystem::path const& tasks_folder, TaskSpec const& spec,
    std::filesystem::path const& script);

}
