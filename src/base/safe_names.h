#pragma once

// Names taken from the page or from a folder listing that may stand as one path component (flow ids,
// run ids, plan names, evidence ids, cleanup targets).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ostley {

// 1 to 128 bytes of ASCII letters, digits, "-", "." and "_", beginning with a letter or digit and
// holding no "..".
bool is_safe_name(std::string_view name);

// One entry of a folder listing as (last-write time, name) when it is a real folder (not a link)
// whose name is safe; nothing otherwise, also when its metadata cannot be read.
std::optional<std::pair<std::filesystem::file_time_type, std::string>> named_folder_entry(
    std::filesystem::directory_entry const& entry);

}
