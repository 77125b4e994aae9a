/*
 * Joins the node search to the building of search paths and child commands; the overloads without
 * probes use the real system's.
 */
#include "tools/node_commands.h"

namespace ostley::tools {

std::string node_tool_command(std::string_view first, std::optional<std::string_view> second, NodeProbes const& probes)
{
    // The node search runs on the merged list, so node in either list is found.
    return child_search_path(first, second, [&](std::string_view merged) { return find_node(merged, probes); });
}

std::string node_tool_command(std::string_view first, std::optional<std::string_view> second)
{
    return node_tool_command(first, second, default_node_probes());
}

Result<NodeCommand> node_command_for_path(std::string_view search_list, NodeProbes const& probes)
{
    auto node = TRY(find_node(search_list, probes));
    // Must come before the next line, which moves node.path away.
    auto command = tool_command_with_path(node.node, node.path);
    return NodeCommand { std::move(command), std::move(node.path) };
}

Result<NodeCommand> node_command_for_path(std::string_view search_list)
{
    return node_command_for_path(search_list, default_node_probes());
}

}
