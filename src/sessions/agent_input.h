#pragma once

// Lines to a running agent's stdin: a task's first message and every later reply, answer and
// approval, a deploy's answers and an ask session's questions. The pipe is non-blocking, so an
// agent that stops reading is noticed and given up on instead of holding the writer.

#include "base/result.h"
#include "platform/fd.h"

#include <chrono>
#include <string_view>

namespace ostley::sessions {

inline constexpr std::chrono::milliseconds agent_input_limit { 29'000 };

// Writes the line and "\n" to the agent's non-blocking stdin. A pipe that stays full for more than
// `limit` fails with "the agent is not reading its input", a write that takes nothing with "the
// agent took no bytes of its input", any other failure with the system's text.
Result<void> write_agent_input(platform::Fd const& input, std::string_view line, std::chrono::milliseconds limit = agent_input_limit);

}
