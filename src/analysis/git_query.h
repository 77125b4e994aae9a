#pragma once

// The analysis asks git plain questions about a user's folder: one run, its trimmed standard
// output on success and nothing otherwise. Every run goes through the git runner, whose fixed
// options keep the folder's configuration from starting programs of its own.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::analysis {

// Standard output trimmed at both ends (possibly empty) when git exits with 0; nothing when git
// cannot start or exits with another code.
std::optional<std::string> git_query(std::string_view folder, std::vector<std::string> const& args);

// As `git_query`, with an empty answer counting as none.
std::optional<std::string> git_line(std::string_view folder, std::vector<std::string> const& args);

// The commit-id form: 7 to 64 characters of 0-9 and a-f.
bool is_commit_id(std::string_view text);

}
