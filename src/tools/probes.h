#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::tools {

// The discovery code never asks the system directly: it is handed these probes, so the Windows rules
// run on fixtures and the Linux policy runs on the real machine through the same functions.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
using FileTest = std::function<bool(std::string_view path)>;
using FolderNames = std::function<std::vector<std::string>(std::string_view folder)>;

// How search-path text and paths are spelled: `;`, drive letters and `\` on Windows; `:` and `/` here.
enum class PathStyle {
    Windows,
    Posix,
};

inline constexpr PathStyle host_path_style = PathStyle::Posix;

inline char search_path_separator(PathStyle style)
{
    return style == PathStyle::Windows ? ';' : ':';
}

}
