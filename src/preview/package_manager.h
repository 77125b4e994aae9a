#pragma once

// How a JavaScript project's package manager is written for the shell.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::preview {

// The word between single quotes, each single quote inside written as '\''.
std::string shell_quote(std::string_view word);

// The words that start a program.
std::vector<std::string> single_arg(std::string_view program);

// The words of `single_arg` joined by single spaces, each word holding a "/" shell-quoted; nothing
// when the program cannot be found.
std::optional<std::string> resolve_node_or_report(std::string_view program);

}
