#pragma once

#include "tools/probes.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::tools {

// The entries of two search-path lists, first list first, without repeats. With `;` an entry's key
// ignores trailing `\` and `/` and letter case; with any other separator the entry is its own key.
std::vector<std::string> unique_path_entries(std::string_view first, std::string_view second, char separator);

// Yes when the entry is to be kept; its key is then added to the set.
bool is_new_path_entry(std::string_view entry, char separator, std::set<std::string>& keys);

// The entries of both lists without repeats, joined with the separator again.
std::string merge_search_paths(std::string_view first, std::optional<std::string_view> second, char separator);

// Whether a Git installation folder holds Git Bash (`usr\bin\bash.exe`).
bool has_git_bash(std::string_view folder, FileTest const& exists);

// A version such as 20.11.1 read as its numbers; nothing when any piece is not an unsigned 32-bit number.
std::optional<std::vector<std::uint32_t>> dotted_numbers(std::string_view text, char separator);

// Full Unicode lower case of a text (invalid UTF-8 replaced first).
std::string unicode_lower(std::string_view text);

}
