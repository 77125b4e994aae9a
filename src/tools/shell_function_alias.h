#pragma once

// A shell function standing in for a tool that the shell would not find by its name.

#include "tools/probes.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::tools {

// The shell text that runs a tool, or nothing when it cannot be resolved.
using ToolResolver = std::function<std::optional<std::string>(std::string_view tool)>;

// "<tool>() { <command> "$@"; }; " when the tool resolves to a command other than its bare name and is
// not on the search path itself; nothing otherwise.
// The caller passes its resolver (the previews pass their package-manager lookup).
std::optional<std::string> shell_function_alias(
    std::string_view search_path, std::string_view tool, ToolResolver const& resolve, FileTest const& is_file);

}
