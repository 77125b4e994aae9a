#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>

namespace ostley::platform {

// The running program's own executable, links resolved; nothing when it cannot be told.
std::optional<std::filesystem::path> executable_path();

// The user's home folder; nothing when it cannot be told.
std::optional<std::filesystem::path> home_folder();

// The user's own configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else
// <home>/.config; nothing when neither can be told.
std::optional<std::filesystem::path> user_config_folder();

// <home>/.nestrel, or "no home directory".
Result<std::filesystem::path> nestrel_home();

// <home>/.nestrel/ostley, or "no home directory".
Result<std::filesystem::path> ostley_home();

}
