#pragma once

// The coding agent's script and the node that runs it, found the same way by everything that starts
// the agent (a task run, an ask session, the controls check before a merge).

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostley::tools {

// Ordered (name, value) pairs; applied to a child after its environment is cleared, a later pair
// replacing an earlier one of the same name.
using EnvList = std::vector<std::pair<std::string, std::string>>;

// The script as OSTLEY_AGENT_BUNDLE names it, else in the application's resource folder, else as
// scripts/nestrel-agent.mjs in the executable's folder or one of its 7 nearest ancestors, else in
// ~/.nestrel/agent. Folders around the working folder are never searched: a cloned repository
// could plant a script there that would be handed the service key.
Result<std::filesystem::path> agent_bundle_path(std::optional<std::filesystem::path> const& resource_folder);
// The same search from the given executable (nothing: no executable folders are searched).
Result<std::filesystem::path> agent_bundle_path(
    std::optional<std::filesystem::path> const& resource_folder, std::optional<std::filesystem::path> const& executable);

// Node's path and the list with PATH rebuilt around node's folder.
Result<std::pair<std::string, EnvList>> node_command(EnvList env);

// The entries of both search lists without repeats, in order.
std::string build_command(std::string_view first, std::string_view second, char separator);

// "NAME=value" entries, a later pair of a name replacing the value of the first.
std::vector<std::string> env_entries(EnvList const& env);

}
