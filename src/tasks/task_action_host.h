#pragma once

// Everything a task action does outside the task's live entry goes through its action host: the
// task's log, the agent's stdin and process, the merge and the discard of its copy, attachments.
// The action logic (task_cmd) holds the entry's lock while it uses the host; the host takes its own
// locks after that one.

#include "base/result.h"
#include "platform/webview_shell.h"
#include "tasks/live_task.h"
#include "tasks/task_args_records.h"
#include "tasks/task_event_records.h"
#include "tasks/task_files.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::tasks {

class TaskActionHost {
public:
    virtual ~TaskActionHost() = default;

    // "no home directory" without task files.
    virtual Result<void> append_task_log_line(std::string const& line) = 0;
    // "session is not running" when the agent has no input or does not take the line.
    virtual Result<void> deliver_agent_line(std::string const& line) = 0;
    // Closes the agent's stdin and ends its process tree; the run's end is the waiter's to record.
    virtual void end_task_process() = 0;
    // Appends {"text":…,"type":"ostley_warn"}; a failure is ignored.
    virtual void warn_task_log(std::string_view text) = 0;
    virtual Result<std::string> merge_task(std::string_view head, std::string_view base) = 0;
    // Moves a task copy to the trash; a task that worked in the folder leaves it untouched.
    virtual Result<void> discard_task_copy() = 0;
    // The whole log; empty when it cannot be read as text.
    virtual std::string read_task_log() = 0;
    virtual Result<std::vector<StagedAttachment>> stage_reply_attachments(std::vector<AttachIn> const& attachments) = 0;
};

// The host of one live task, from a copy of the entry's identity taken under its lock.
std::unique_ptr<TaskActionHost> open_action_host(platform::WebviewShell& app, LiveTask const& task);

}
