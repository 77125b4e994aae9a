#pragma once

// Lines to a running agent's stdin: the first message of a run and every later reply, answer and
// approval. The pipe is non-blocking, so an agent that stops reading is noticed and given up on.

#include "base/result.h"
#include "tasks/task_slots.h"

#include <chrono>
#include <string_view>

namespace ostley::tasks {

inline constexpr std::chrono::milliseconds agent_input_limit { 29'000 };

// Writes the line and "\n" to the non-blocking descriptor. A full pipe is retried every 5 ms until
// more than `limit` has passed ("the agent is not reading its input"); an interrupted write is
// retried at once; a write that takes nothing fails.
Result<void> write_agent_input(int fd, std::string_view line, std::chrono::milliseconds limit = agent_input_limit);

// The line to the task's agent; false when it has no input or the write failed. Only the task's own
// input is locked while writing.
bool send_task_input(task_slots::Stdins& stdins, std::string_view task_id, std::string_view line,
    std::chrono::milliseconds limit = agent_input_limit);

}
