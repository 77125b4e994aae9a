#pragma once

// Small text helpers for reading what git prints: Unicode white-space trimming and the first line of
// an error text that says something.

#include <string>
#include <string_view>

namespace ostley::worktrees {

// Leading and trailing Unicode White_Space removed (ASCII blank, TAB, LF, VT, FF, CR, NEL and the
// Unicode spaces and separators). The text is UTF-8.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

// The first line whose trimmed form is not empty, trimmed; empty when every line is blank.
std::string first_meaningful_line(std::string_view text);

// The text with `prefix` removed from its start for as long as it starts with it.
std::string_view strip_repeated_prefix(std::string_view text, std::string_view prefix);

}
