#pragma once

// What kind of desktop app a workspace holds, from its files alone: "tauri", "electron" or "native".

#include <optional>
#include <string>
#include <string_view>

namespace ostley::preview {

std::optional<std::string> desktop_kind(std::string_view folder);

// The workspace's own kind, else that of the first of its sub-folders (one level down, hidden and
// build folders skipped) that has one.
std::optional<std::string> desktop_detect_body(std::string_view workspace);

}
