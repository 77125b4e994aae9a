/*
 * Builds a one-line shell function that passes its arguments on unchanged to the resolved command.
 */
#include "tools/shell_function_alias.h"

#include "tools/search_path.h"
#include "tools/tool_command.h"

#include <fmt/format.h>

namespace ostley::tools {

std::optional<std::string> shell_function_alias(
    std::string_view search_path, std::string_view tool, ToolResolver const& resolve, FileTest const& is_file)
{
    auto command = resolve(tool);
    if (!command)
        return std::nullopt;
    if (find_on_path(search_path, tool, is_file))
        return std::nullopt;
    // A function whose body calls its own name would call itself without end.
    if (*command == tool)
        return std::nullopt;
    return fmt::format("{}() {{ {} \"$@\"; }}; ", tool, *command);
}

}
