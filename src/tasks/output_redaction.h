#pragma once

// The secrets a task's agent is given (the service key, the project's secrets) never reach its log in
// clear: the agent runs under a small relay, a node process of its own, that passes its output on to
// the log with every such value replaced by "[REDACTED]". The relay outlives this program as the agent
// does, so a log written while nobody watches is redacted too, and everything the page is sent is read
// from that log.

#include "platform/process.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::tasks {

inline constexpr std::string_view redacted_text = "[REDACTED]";

// Shorter values are left as they are: replacing every "true" or "1234" would break the agent's lines
// more than it hides.
inline constexpr std::size_t shortest_redacted = 6;

// Runs `spec` (node with the agent's script and arguments) under the relay: the same node with the
// relay's code first, the values to hide in its environment (removed before the agent starts), and
// the agent's own arguments after it. The relay takes on the agent's exit status (128 + the signal of
// one it ended with) once the agent's output is written. Without a value to hide `spec` is unchanged.
platform::SpawnSpec under_redaction(platform::SpawnSpec spec, std::vector<std::string> const& values);

}
