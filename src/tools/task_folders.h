#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostley::tools {

// The project's shared build cache `<root>/.nestrel/cache/target` when the folder lies inside a task
// copy (`<root>/.nestrel/worktrees/...`) or a flow folder (`<root>/.nestrel/flows/...`); absent otherwise.
std::optional<std::string> in_task_folders(std::string_view folder);

// The project folder `<root>` (canonical) of a folder inside a task copy or a flow folder; absent otherwise.
std::optional<std::string> task_folders_root(std::string_view folder);

}
