#pragma once

// The governance policy of the user's organisation, as the coding agent's `policy` sub-command
// prints it: handed to the page as text, neither parsed nor kept.

#include "base/result.h"
#include "orchestration/agent_cli.h"

#include <optional>
#include <string>

namespace ostley::orchestration {

// The agent's standard output, unchanged; refused without stored credentials, without the agent's
// script or node, when it cannot start, runs past its limit, or prints what is not UTF-8.
Result<std::string> governance_policy(std::optional<std::string> const& resource_folder, std::string const& cwd);

Result<std::string> run_policy_check(std::string const& script, std::string const& cwd, std::string const& key,
    std::string const& url, std::chrono::milliseconds limit = agent_command_limit);

}
