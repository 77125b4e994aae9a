#pragma once

// Search-path text and the searches over it: entries separated by `:`, only absolute folders used.

#include "tools/probes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::tools {

inline constexpr char search_path_separator = ':';

// The process environment's value, absent when unset, not valid UTF-8 or empty.
std::optional<std::string> env_var_nonempty(std::string_view name);

// The entries of two lists, first list first, without empty entries or repeats; an entry is its own key
// and keeps its spelling.
std::vector<std::string> unique_path_entries(
    std::string_view first, std::string_view second, char separator = search_path_separator);

// The entries of both lists without repeats, joined with the separator again.
std::string merge_search_paths(
    std::string_view first, std::optional<std::string_view> second, char separator = search_path_separator);

// The entry when it is an absolute folder; absent for everything else (empty, `.`, relative), since a
// relative entry would make the child's current folder decide what runs.
std::optional<std::string> usable_entry(std::string_view entry);
std::vector<std::string> usable_entries(std::string_view search_path);

// The folder without trailing separators, one `/`, then the name.
std::string join_folder(std::string_view folder, std::string_view name);

// The test for a program here: a regular file (links followed) that this process may execute.
bool is_executable_file(std::string_view path);

// The first folder of the search path that holds the name and passes the file test.
std::optional<std::string> find_program_on_path(
    std::string_view name, std::string_view search_path, FileTest const& is_file);

// Every folder of the search path that holds the name and passes the file test, in order.
std::vector<std::string> find_all_on_path(std::string_view name, std::string_view search_path, FileTest const& is_file);

// A version such as 20.11.1 read as its numbers; nothing when any piece is not an unsigned 32-bit number.
std::optional<std::vector<std::uint32_t>> dotted_numbers(std::string_view text, char separator);

}
