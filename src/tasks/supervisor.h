#pragma once

// Starting the coding agent: finding its script, building its environment and command line, and
// starting a task's agent with its output appended to the task's log. The agent never inherits this
// program's environment: it gets a cleared one filled from the lists built here, and the service key
// reaches it only through that environment, never on its command line.

#include "base/result.h"
#include "platform/process.h"
#include "tasks/task_files.h"
#include "tools/agent_script.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostley::tasks {

// The script's lookup, node's, and the environment list's helpers are tools/agent_script.h.
using tools::agent_bundle_path;
using tools::build_command;
using tools::env_entries;
using tools::EnvList;
using tools::node_command;

// The service's address as the agent is given it: no "/" at its end.
std::string without_trailing_slashes(std::string_view url);

// The spelling under which a variable of this program's environment is passed on, or nothing.
std::optional<std::string> passthrough_name(std::string_view name, std::vector<std::string_view> const& extra);

// `process_env` holds "NAME=value" entries in the order the system lists them.
EnvList agent_environment(std::vector<std::string> const& process_env, std::string_view key, std::string_view url, EnvList const& extra);
EnvList agent_environment(std::string_view key, std::string_view url, EnvList const& extra);

struct GatewayAccess {
    std::string key;
    std::string url;
};
EnvList cli_environment(std::vector<std::string> const& process_env, std::string_view path_value, std::optional<GatewayAccess> const& credentials);
// A GitHub agent run's: the pass-through variables with gh's configuration folder and the proxy and
// certificate names, then PATH, GH_PROMPT_DISABLED and NO_COLOR. Never the service key.
EnvList gh_environment(std::vector<std::string> const& process_env, std::string_view path_value);

struct AgentLaunch {
    std::filesystem::path script;
    std::string key;
    std::string url;
    EnvList extra; // the project's secrets, then the slot pairs
    TaskFiles files;
    // The values among `extra` that are secrets: with the key, never written to the log in clear.
    std::vector<std::string> secrets {};
};

struct AgentTask {
    std::string workspace;
    std::string project; // may be empty
    std::string task_id; // may be empty
    std::optional<std::string> resume_session;
    bool allow_all { false }; // the task's permission mode is "auto"
    std::uint64_t network_pause_s { 120 }; // the user's setting
    std::optional<std::string> dev_url; // the workspace's dev-server address, when it has a web front end
};

// The agent's program, arguments, folder and environment, not yet started.
Result<platform::SpawnSpec> agent_spawn_spec(AgentLaunch const& launch, AgentTask const& task);

// Starts the task's agent: stdin a pipe (non-blocking on this side), stdout and stderr appended to
// the task's log, the old exit-code file removed. Errors: node's search text, "spawn failed: {}".
Result<platform::Child> launch_agent_process(AgentLaunch const& launch, AgentTask const& task);
Result<platform::Child> open_task_output(platform::SpawnSpec spec, TaskFiles const& files);

// The project's shared build cache when the workspace lies inside the project's task copies or
// flow folders (and is not that folder itself).
std::optional<std::string> inside_task_folders(std::string_view project, std::string_view workspace);

// Ends the process and all its descendants. A known start time that no longer matches means the
// pid was reused: nothing is killed then.
void kill_process_tree(std::uint32_t pid, std::optional<std::uint64_t> start_time = std::nullopt);

}
