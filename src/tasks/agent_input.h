#pragma once

// Lines to a running task's agent, written by the agent input writer of sessions/agent_input.h.

#include "sessions/agent_input.h"
#include "tasks/task_slots.h"

#include <chrono>
#include <string_view>

namespace ostley::tasks {

// The line to the task's agent; false when it has no input or the write failed. Only the task's own
// input is locked while writing.
bool send_task_input(task_slots::Stdins& stdins, std::string_view task_id, std::string_view line,
    std::chrono::milliseconds limit = sessions::agent_input_limit);

}
