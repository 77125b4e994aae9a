#pragma once

// The user's steering of a parallel run: one command line appended to the run's command journal
// `.nestrel/runs/<run>/commands.jsonl`, which the agent's run coordinator reads. Nothing else is
// written, no folder is made, and no link is passed on the way.

#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace ostley::orchestration {

// Appends {"cmd":…,"lane_id":…,"run_id":…} and a line feed in one write at the journal's end, so
// lines of two writers never interleave.
Result<void> append_run_command(std::string_view command, std::string const& cwd, std::string const& run_id,
    std::optional<std::string> const& lane_id);

}
