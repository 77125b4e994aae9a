#pragma once

#include "base/result.h"

#include <string>
#include <vector>

namespace ostley::app {

// Starts `program` with exactly `args` (the program name not among them), stdin from the null device and
// this process's stdout and stderr; nothing waits for it.
Result<void> relaunch_process(std::string const& program, std::vector<std::string> const& args);

}
