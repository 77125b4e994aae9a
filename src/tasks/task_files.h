#pragma once

// The files a task leaves behind: its output log, exit-code file and input path in the user's
// tasks folder. The record beside a task copy's folder is worktrees/task_meta.h.

#include "base/result.h"
#include "platform/webview_shell.h"
#include "tasks/task_records.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace ostley::tasks {

struct TaskFiles {
    std::filesystem::path log; // <id>.log
    std::filesystem::path exit; // <id>.exit
    std::filesystem::path in; // <id>.in, never created here: the agent's stdin is a pipe
};

// <home>/.nestrel/ostley/tasks, or "no home directory".
Result<std::filesystem::path> tasks_folder();
// The caller has checked the task id.
TaskFiles task_file_paths(std::filesystem::path const& folder, std::string_view task_id);
// Removes the three files; every failure, a missing file included, is ignored.
void remove_task_files(TaskFiles const& files);
// Ends a last unfinished line of the log with a newline, so the next run's first line stands alone.
Result<void> terminate_log_line(std::filesystem::path const& log);
// Writes the exit code as decimal text and a newline, through a temporary file.
Result<void> write_task_exit_code(TaskFiles const& files, std::int32_t code);
// The code in <id>.exit (white space around it allowed, an optional sign); nothing when the file is
// missing, unreadable or not a 32-bit decimal number.
std::optional<std::int32_t> read_task_exit_code(TaskFiles const& files);

// Drops a merged or discarded task: out of the live table, its files removed when it was discarded
// and no undo can bring it back (the managed `CopyTrash` holds none of its entries), its window closed, and `task-removed` sent to every window.
void remove_task(platform::WebviewShell& app, std::string_view task_id, TaskStatus final_status);

}
