#pragma once

// The parallel runs of a project as the page lists them, and whether a run's coordinator is gone so
// that it can be taken up again. Every call reads the run folders afresh and writes nothing.

#include "base/result.h"
#include "orchestration/agent_run_records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::orchestration {

inline constexpr std::size_t run_listing_limit = 10;
// A coordinator's heartbeat older than this lets another agent take the run.
inline constexpr std::uint64_t stale_heartbeat_ms = 60'000;

// With a run id, that run alone (whether it exists or not); without, the ten most recently changed
// run folders, newest first.
Result<AgentRunList> par_runs_read(std::string const& cwd, std::optional<std::string> const& run_id);

// False only for a bad id, a run without `program.json`, or a lock record of a live coordinator
// (not released, a pid of 1 or more, a heartbeat less than a minute old).
bool run_is_resumable(std::string_view project, std::string_view run_id, std::uint64_t now_ms);
bool run_is_resumable(std::string_view project, std::string_view run_id);

// True unless the run's `program.json` says `program.permission_mode` "full": such a run would ask
// the user before each change, which only a terminal can answer.
bool read_run_program(std::string_view project, std::string_view run_id);

// N of a lock record named "agent.<N>.json" (1 to 9 digits, leading zeros allowed).
std::optional<std::uint32_t> agent_lock_number(std::string_view name);

}
