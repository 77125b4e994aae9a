#pragma once

// Runs of the coding agent's command-line interface outside a task: node with the agent's script
// and a sub-command, in a project folder, with an environment built from nothing. Every run is
// bounded in time; at the limit its whole process tree is ended and the caller is told so.

#include "base/result.h"
#include "tasks/supervisor.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::orchestration {

// How long one sub-command may run: the agent answers these within seconds when it works at all.
inline constexpr std::chrono::milliseconds agent_command_limit { 120'000 };

struct AgentCommand {
    std::string node; // node's full path
    std::vector<std::string> args; // the script's path first
    std::string cwd;
    tasks::EnvList env; // the child's whole environment
    std::string what; // how the run is named in the time-out message
};

struct AgentOutput {
    int exit_code { 0 };
    std::string out; // raw bytes
    std::string err;
};

struct AgentFailure {
    bool timed_out { false }; // the limit passed: the run's whole tree was ended
    std::string text; // a start failure: the system's text alone, for the caller's own words before it
};

// Runs to the end or to the limit.
std::expected<AgentOutput, AgentFailure> run_agent_command(
    AgentCommand const& command, std::chrono::milliseconds limit = agent_command_limit);

// The caller's words for a start failure ("{prefix}{system text}"), or the time-out sentence.
Error agent_failure_text(AgentFailure const& failure, std::string_view start_prefix);

// The agent's script from the application's resource folder (or the other known places).
Result<std::string> agent_script(std::optional<std::string> const& resource_folder);

// An absolute path of an existing folder, as its canonical path; else "not a project folder: {}".
Result<std::string> check_project_folder(std::string_view folder);

// The environment of agent runs that need no key (mail): this process's pass-through variables,
// PATH, GH_PROMPT_DISABLED and NO_COLOR. The service key and address are never among them.
tasks::EnvList keyless_agent_environment(std::string_view search_path);

// node with the script's arguments in the canonical project folder, keyless, waited for within the
// limit: exit code and output, or "not a project folder: {}", node's search text, "could not start
// the coding agent: {}".
Result<AgentOutput> start_spec_agent(std::string_view folder, std::vector<std::string> args, std::string what);

// The first byte of `bytes` that is not part of valid UTF-8, or nothing when all of it is.
std::optional<std::size_t> invalid_utf8_offset(std::string_view bytes);
// "invalid utf-8 sequence starting at byte N" for text that is not UTF-8.
Result<std::string> utf8_text(std::string bytes);

}
