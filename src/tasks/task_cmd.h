#pragma once

// `task_command`: one action of the page on a live task (reply, continue, approve, answer, stop,
// merge, discard), checked against the task's attention state, carried out through the task's action
// host, and remembered under its request id so that a repeated request gets the first outcome back
// and nothing is sent twice.

#include "base/result.h"
#include "platform/webview_shell.h"
#include "tasks/live_task.h"
#include "tasks/task_action_host.h"
#include "tasks/task_command_records.h"

#include <string>
#include <string_view>
#include <variant>

namespace ostley::tasks {

inline constexpr std::size_t remembered_outcomes = 64;

// The command: "sent", "stopped", "discarded", "already merged" or the merge's text.
Result<std::string> task_command(platform::WebviewShell& app, TaskCommandReq const& req);

// The body, on the blocking pool, with the task's live entry.
Result<std::string> run_task_command(platform::WebviewShell& app, std::string_view task_id, std::string_view request_id,
    ActionReq const& action, LiveTaskHandle const& cell);

// Checks and runs one action; the entry is locked by the caller.
Result<std::string> answer_task_question(LiveTask& task, std::string_view request_id, ActionReq const& action, TaskActionHost& host);

struct Go { };
// Go, a remembered outcome to give back as it was, or a refusal that is not remembered.
using ActionCheck = std::variant<Go, ActionOutcome, Error>;
ActionCheck check_task_action(LiveTask const& task, std::string_view request_id, ActionReq const& action);

Result<std::string> apply_task_action(ActionReq const& action, bool live, TaskActionHost& host);

// Remembers the outcome (the last 64) and, for a success, applies the action's effect on the state
// and advances the revision.
void record_action_outcome(LiveTask& task, std::string_view request_id, ActionReq const& action, Result<std::string> const& outcome);

}
