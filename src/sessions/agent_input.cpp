/*
 * Sends one line to an agent's stdin and turns the pipe's error number into a message for the
 * caller.
 */
#include "sessions/agent_input.h"

#include "platform/pipe_io.h"
#include "platform/system_error.h"

#include <cerrno>
#include <string>

namespace ostley::sessions {

Result<void> write_agent_input(platform::Fd const& input, std::string_view line, std::chrono::milliseconds limit)
{
    // The newline joins the same buffer, so line and terminator go through one write_pipe call
    // under one limit.
    std::string bytes(line);
    bytes.push_back('\n');
    auto written = platform::write_pipe(input, bytes, limit);
    if (written)
        return {};
    if (written.error() == EAGAIN)
        return fail("the agent is not reading its input");
    // Zero is no system error, so it needs its own text before the general case.
    if (written.error() == 0)
        return fail("the agent took no bytes of its input");
    return fail(platform::system_error_text(written.error()));
}

}
