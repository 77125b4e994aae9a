#pragma once

#include "base/result.h"

#include <chrono>
#include <string>
#include <string_view>

namespace ostley::analysis {

// The code map runs on the serial command thread, so a tool that hangs must not hold it for long.
inline constexpr std::chrono::seconds codemap_time_limit { 120 };

// Runs the maker's command-line tool `nestrel tessik codemap` on the project, with "--write" for the
// mode "write" and "--check" for "check"; gives its standard output followed by its standard error,
// whatever its exit code. The project is named by its canonical path, after "--", so a folder whose
// name begins with "-" cannot be read as an option.
Result<std::string> run_codemap(std::string_view project_path, std::string_view mode);
// The same within `limit`: past it the tool is stopped with every process it started.
Result<std::string> run_codemap_within(std::string_view project_path, std::string_view mode, std::chrono::seconds limit);

}
