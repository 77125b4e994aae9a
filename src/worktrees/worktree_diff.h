#pragma once

// A task folder's changes as they stand on disk, as one unified diff: tracked changes against HEAD,
// each new untracked file as a whole-file addition, then the files the task touched inside the folder
// but outside its own repository. Nothing is written and nothing in any repository changes.
//
// No file that the built-in secret deny list refuses is shown, and nothing outside the task folder is
// ever read: a touched path that lies outside it (an absolute path elsewhere, ".." steps that climb
// out) or that reaches its file through a link gets a block of its own that says why it is not shown.

#include "base/result.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::worktrees {

inline constexpr std::size_t diff_untracked_limit = 200;
inline constexpr std::size_t diff_touched_limit = 200;
inline constexpr std::size_t diff_byte_limit = 400'000;

// Never fails: whatever git cannot show simply adds nothing. At most 400,000 bytes, cut at a
// character boundary and then marked "\n… [truncated]".
std::string working_tree_diff(std::string_view folder, std::vector<std::string> const& touched);

// The changes a merge commit brought in, against its first parent, all files but the denied ones.
// Git's own error (trimmed) when it rejects the commit.
Result<std::string> commit_diff(std::string_view folder, std::string_view sha);

// `text` cut to at most `limit` bytes at a UTF-8 character boundary with the truncation marker
// appended; unchanged when it is not longer.
std::string truncate_diff_text(std::string text, std::size_t limit);

}
