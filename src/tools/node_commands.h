#pragma once

// Node's folder on the search path of developer tools and of the node children the program starts.

#include "base/result.h"
#include "tools/node_discovery.h"
#include "tools/tool_command.h"

#include <optional>
#include <string>
#include <string_view>

namespace ostley::tools {

// Both search lists merged without repeats, with node's folder added at the end when node is found;
// without node, the merged lists alone.
std::string node_tool_command(std::string_view first, std::optional<std::string_view> second, NodeProbes const& probes);
std::string node_tool_command(std::string_view first, std::optional<std::string_view> second = std::nullopt);

struct NodeCommand {
    ToolCommand command; // node, run with `path` as its PATH
    std::string path; // the search list with node's folder added
};

// A node child on the search list; fails with the node search's sentence when node is not found.
Result<NodeCommand> node_command_for_path(std::string_view search_list, NodeProbes const& probes);
Result<NodeCommand> node_command_for_path(std::string_view search_list);

}
