#pragma once

// The folders a clean-up must leave alone, copied once before it starts: the workspaces of live
// tasks and of tasks shown in windows, and, for a fenced removal, the one folder the user confirmed
// with its archive ref.

#include "shell/window_state.h"
#include "tasks/live_tasks.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostley::hygiene {

struct InUseSnapshot {
    std::vector<std::string> live; // workspaces of tasks neither merged nor discarded
    std::vector<std::string> open; // workspaces of tasks a window shows
    std::vector<std::pair<std::string, std::string>> archived; // (folder, archive ref)
    std::vector<std::string> confirmed;
};

// The views of the windows (a task id, or "*" for every task), copied under the windows' lock.
std::vector<std::string> registry_snapshot(shell::Windows& windows);
// The workspace of a live task; nothing for an unknown id.
std::optional<std::string> live_task_workspace(tasks::LiveTasks const& live, std::string_view task_id);

// From the windows and the live-task table.
InUseSnapshot in_use_snapshot(tasks::LiveTasks const& live, shell::Windows& windows);
// With the caller's own list of open folders.
InUseSnapshot in_use_with_open(tasks::LiveTasks const& live, std::vector<std::string> open);

}
