#pragma once

// The folders where per-user installers put tools outside the system's search path, so that
// scanners installed for the user are found by the checks that run them.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::tools {

// `~/.local/bin` (where pipx and `pip install --user` put programs), then `PIPX_BIN_DIR` when set.
std::vector<std::filesystem::path> user_tool_dirs();

// The search path with those of the folders that exist and are not listed yet appended.
std::string path_with_user_tool_dirs(std::string_view search_path);

}
