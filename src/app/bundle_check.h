#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ostley::app {

// Renames an application bundle that still carries its old name and starts the program again from the
// new place. Answers the exit code when this process must end, nothing when start-up goes on.
std::optional<int> check_bundle_name(std::vector<std::string> const& args);

}
