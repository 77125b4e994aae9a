#pragma once

// What the worktree commands need to know of the layers above them (the task runs, the agent
// sessions). The application fills it in at start-up and keeps it in its managed state; a test
// builds its own. A link left empty answers as though there were nothing to know.

#include "worktrees/branch_switch.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostley::worktrees {

struct UpperLinks {
    // The tasks that may still change files (running, waiting for the user or paused), in the
    // live-task table's order.
    std::function<std::vector<ActiveTask>()> active_tasks;
    // The user's task and project folders: the registered projects' folders, then each run in
    // progress's project folder and workspace.
    std::function<std::vector<std::string>()> known_task_roots;
    // The coding agent's own sessions folder; nothing without a home folder.
    std::function<std::optional<std::filesystem::path>()> agent_sessions_dir;

    std::vector<ActiveTask> active() const { return active_tasks ? active_tasks() : std::vector<ActiveTask> {}; }
    std::vector<std::string> task_roots() const { return known_task_roots ? known_task_roots() : std::vector<std::string> {}; }
    std::optional<std::filesystem::path> sessions_dir() const
    {
        return agent_sessions_dir ? agent_sessions_dir() : std::nullopt;
    }
};

}
