#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::tools {

// The discovery code never asks the system directly: it is handed these probes, so tests run the same
// functions on fixtures that the program runs on the real machine.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
using FileTest = std::function<bool(std::string_view path)>;
using FolderNames = std::function<std::vector<std::string>(std::string_view folder)>;

}
