#pragma once

// Runs the repair commands the toolchain check proposes for one tool, every line they print passed
// on while they run; and installs one catalogue tool on demand (the GitHub command-line tool for
// the GitHub actions, whose lines travel on their own channel).

#include "base/result.h"
#include "tools/streamed_run.h"
#include "tools/toolchain_check.h"

#include <cstdint>
#include <string>

namespace ostley::tools {

// The check of `cwd` again, then the fix commands of `tool` one after another until one ends with a
// code other than 0: that code, or 0. "not a tool this project needs" for a tool the check does not list.
Result<std::int32_t> run_toolchain_fix(std::string const& cwd, std::string const& tool, LineSink const& push);

// The tool probed as the check does; 0 at once when it is ready, its blocked-by words as the error
// when its fix cannot run, else the result of its fix commands. "not a managed tool" outside the catalogue.
Result<std::int32_t> install_managed_tool(std::string const& name, LineSink const& push);

}
