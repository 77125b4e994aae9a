#pragma once

// Taking up a parallel run or a flow run that no agent drives any more: a new agent process is
// started on it, detached from the page (a session of its own, every standard stream on /dev/null),
// and the call returns at once. A thread waits for the process so that it leaves no zombie behind.

#include "base/result.h"

#include <optional>
#include <string>

namespace ostley::orchestration {

// "tasks", "resume", the run id; refused while a live coordinator holds the run, or for a run that
// would ask the user before each change.
Result<void> resume_parallel_run(
    std::optional<std::string> const& resource_folder, std::string const& cwd, std::string const& run_id);

// "flow", "resume", the run id, "--unattended" or "--attended", "--json".
Result<void> resume_flow_run(std::optional<std::string> const& resource_folder, std::string const& cwd,
    std::string const& run_id, bool unattended);

}
