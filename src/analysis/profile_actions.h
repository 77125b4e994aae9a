#pragma once

// The user's profile is kept by the coding agent: Settings shows, exports, resets, edits and deletes
// it through the agent's "profile" sub-command. The page supplies the words, so only a fixed set of
// shapes is let through; the run is bounded in time like every agent run outside a task.

#include "analysis/analysis_records.h"
#include "base/result.h"

#include <optional>
#include <string>
#include <vector>

namespace ostley::analysis {

// The script, "profile" and the words, or "that profile action is not allowed from Settings".
Result<std::vector<std::string>> check_profile_args(std::string_view script, std::vector<std::string> const& args);

// Body of `explain_profile`: the exit code and both streams, whatever the code. "show" and "export"
// run without the service key; the others with it when the user is signed in.
Result<ExplainResult> explain_profile(std::optional<std::string> const& resource_folder, std::vector<std::string> const& args);

}
