#pragma once

// The per-user install plans of the security scanners the program offers (gitleaks, semgrep,
// pip-audit): which commands are tried, in order, what the user is told to run by hand, and how an
// attempt becomes a decision. Nothing here asks for the administrator; what only the administrator
// can install is given to the user as words.

#include "base/result.h"
#include "tools/scanner_records.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::tools {

using InstallCommand = std::vector<std::string>;

struct InstallRun {
    std::int32_t exit_code { 0 };
    std::string transcript; // every line the command printed, each followed by a line feed
};

// What an install attempt needs of the machine.
struct InstallEnv {
    std::function<bool(std::string_view program)> is_available; // present and answers `--version`
    std::function<Result<InstallRun>(InstallCommand const&)> run_install_command; // error: could not run
    std::function<std::optional<std::string>()> installed_version; // after an install
    std::function<bool(std::string_view package)> has_package; // the distribution offers it
};

// The candidates in the order they are tried; nothing for a name without a plan.
std::optional<std::vector<InstallCommand>> scanner_install_candidates(std::string_view name);

// What the user can run by hand to install the scanner.
std::string scanner_manual_hint(std::string_view name, std::function<bool(std::string_view)> const& has_package);

// Tries the usable candidates one after another; every outcome is a decision made at `at`.
Decision install_scanner(std::string_view name, InstallEnv const& env, std::uint64_t at);

}
