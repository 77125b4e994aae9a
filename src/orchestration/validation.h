#pragma once

// The one routine through which every check runs as a child program (a project's unit tests, a
// gate program, a functional-test shell command): one command line in one folder, waited for at
// most a given time, its whole process tree ended when the time is up, its output capped. It never
// judges the outcome; its callers read the exit code.

#include "base/result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::orchestration {

inline constexpr std::size_t check_output_cap = 200'000;
inline constexpr std::string_view truncation_marker = "\n\xE2\x80\xA6 [truncated]";
inline constexpr std::chrono::milliseconds check_poll_interval { 40 };
// After the child has ended, how long its pipes may stay open (held by something that left its tree).
inline constexpr std::chrono::milliseconds reader_drain_limit { 2'000 };

struct RunOptions {
    std::string search_path; // the child's PATH
    std::chrono::nanoseconds limit { std::chrono::seconds(300) };
};

struct RunOutput {
    std::string output; // standard output, then standard error, capped
    std::int32_t exit_code { 0 }; // -1 after the time limit; 128 + n after death by signal n
};

Result<RunOutput> run_worktree_validation(
    std::string const& folder, std::vector<std::string> argv, RunOptions const& options);

// How the runner finds a package manager that is not on the search path by its name: the words
// that run it, or nothing when it cannot be found at all.
using PackageManagerLookup
    = std::function<std::optional<std::string>(std::string_view name, std::string_view search_path)>;

// The package manager on the search path as itself, else beside the node found for that path (as
// its quoted full path); nothing when neither is there.
std::optional<std::string> resolve_package_manager(std::string_view name, std::string_view search_path);

// The shell functions that stand in for the package managers the shell would not find by name.
std::string resolve_step_executable(std::vector<std::string_view> const& names, std::string_view search_path,
    PackageManagerLookup const& lookup = resolve_package_manager);

// "Node.js not found: Ostley looked for node/npm on PATH=…" with the advice to install it.
std::string node_missing_message(std::string_view search_path);

// The word between single quotes, each single quote inside written as '\''.
std::string quote_shell_word(std::string_view word);

// The text cut at the largest character boundary at or below the cap, with the marker; unchanged
// when it fits.
std::string cap_output(std::string text, std::size_t cap = check_output_cap);

// Valid UTF-8 (a character cut at the end of a capped stream allowed), else the empty text: a
// stream that is not text contributes nothing.
std::string stream_text(std::string bytes, bool capped);

}
