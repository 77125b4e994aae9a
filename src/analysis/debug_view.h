#pragma once

#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace ostley::analysis {

inline constexpr std::size_t symptom_limit = 300;
inline constexpr std::size_t debug_output_limit = 524'288;

// Body of `arch_debug`: the agent's debug view of a one-line symptom (its JSON text, not parsed).
// The agent runs without the service key, within the time limit of agent runs outside a task.
Result<std::string> run_debug_view(std::optional<std::string> const& resource_folder, std::string_view folder, std::string_view symptom);

}
