#pragma once

// Reads of a user's project files that never fail their caller: a missing, unreadable or non-UTF-8
// file is simply absent.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::preview {

// The whole file as text when it can be read and is valid UTF-8 (links followed).
std::optional<std::string> read_utf8_file(std::filesystem::path const& path);

// Links followed; a path whose metadata cannot be read is none of these.
bool is_regular_file_at(std::filesystem::path const& path);
bool is_folder_at(std::filesystem::path const& path);
bool exists_at(std::filesystem::path const& path);

// Equal component by component ("a/b/" equals "a/b").
bool same_components(std::filesystem::path const& a, std::filesystem::path const& b);

}
