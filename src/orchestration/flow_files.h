#pragma once

// The flows the coding agent left under a project's `.nestrel/flows`: the list of them, most
// recently changed first, or the three files of one.

#include "base/result.h"
#include "orchestration/flow_records.h"

#include <optional>
#include <string>

namespace ostley::orchestration {

inline constexpr std::size_t flow_listing_limit = 50;

Result<FlowFiles> flow_events_read(std::string const& cwd, std::optional<std::string> const& flow_id);

}
