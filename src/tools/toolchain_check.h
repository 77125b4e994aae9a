#pragma once

// Which developer tools a project folder needs, whether each is installed in a usable version, and
// what would install or repair the missing ones. Every check analyses the folder and runs every
// probe again; nothing is kept between calls.

#include "base/result.h"
#include "tools/toolchain_records.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostley::tools {

using CommandLine = std::vector<std::string>;

struct ToolSpec {
    std::string name;
    std::vector<CommandLine> probes; // tried in order, the first answer wins
    std::string explain;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> minimum;
    std::vector<CommandLine> install; // commands the program may run for the user
    std::vector<std::string> packages; // what the distribution's package manager installs it from
};

std::optional<ToolSpec> tool_catalogue(std::string_view name);

struct ProjectStack {
    std::vector<std::string> package_managers;
    std::vector<std::string> frameworks;
};

// The package managers and frameworks the folder's manifests show; "not a directory: <path>".
Result<ProjectStack> read_project_stack(std::string const& folder);

std::vector<ToolSpec> required_tools(ProjectStack const& stack);
std::vector<std::string> project_stack(ProjectStack const& stack);

// The (major, minor) of the first number with a dot and a digit after it in a probe's answer.
std::optional<std::pair<std::uint32_t, std::uint32_t>> read_version(std::string_view answer);

ToolStatus assess_tool(ToolSpec const& spec, std::optional<std::string> const& answer);

// Runs a command line and gives its answer, or nothing.
using ToolProbe = std::function<std::optional<std::string>(CommandLine const&)>;
ToolProbe managed_tool_probe();

ToolStatus probe_tool(ToolSpec const& spec, ToolProbe const& probe);
void block_tool(ToolStatus& status, std::string const& reason);
// pip3 waits for python3; a tool only the distribution installs carries the words for it instead of a
// fix, naming the packages only when the probe finds them in the distribution.
void tool_install_hint(std::vector<ToolStatus>& statuses, ToolProbe const& probe);

struct ToolchainStatus {
    std::vector<std::string> stack;
    std::vector<ToolStatus> checks;
};
Result<ToolchainStatus> toolchain_status(std::string const& cwd, ToolProbe const& probe);

// The compact JSON text of {"checks": …, "stack": …}, keys sorted.
std::string toolchain_check_text(ToolchainStatus const& status);

}
