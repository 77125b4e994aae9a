#pragma once

// The quality report of a task's work, as the coding agent's `quality` sub-command prints it: the
// checks named by `run`, handed to the page as text and not parsed.

#include "base/result.h"
#include "orchestration/agent_cli.h"

#include <optional>
#include <string>

namespace ostley::orchestration {

struct QualityRequest {
    std::optional<std::string> run; // "all", "code_review", "adversarial" or "security"
    std::optional<std::string> scope;
    std::optional<std::string> implementer;
};

// 1 to 128 bytes of ASCII letters, digits and "+-./:@_", not beginning with "-".
bool is_flag_value(std::string_view value);

// The arguments after the script's path; refused for an unknown check or a bad flag value.
Result<std::vector<std::string>> quality_args(std::string const& script, QualityRequest const& request);

Result<std::string> run_quality_check(std::string const& script, std::string const& cwd, std::string const& key,
    std::string const& url, QualityRequest const& request, std::chrono::milliseconds limit = agent_command_limit);

Result<std::string> quality_report(
    std::optional<std::string> const& resource_folder, std::string const& cwd, QualityRequest const& request);

}
