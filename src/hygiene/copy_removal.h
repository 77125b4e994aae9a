#pragma once

// Moving and removing a task copy that git registers. Removing: git alone would delete its files by path, descending into
// anything mounted inside. Here the content goes first on open folders (no link followed, nothing on
// another device entered), the copy's `.git` link last, and only then git drops the folder, its
// registration and the task record beside it.

#include "base/result.h"

#include <string_view>

namespace ostley::hygiene {

// `git worktree move` of the copy, run in the project.
Result<void> worktree_move(std::string_view repo, std::string_view from, std::string_view to);

// A copy git would refuse (locked, not registered, the main checkout) is left to git's own refusal
// with nothing deleted; a part of the content that cannot go fails the removal and keeps the
// registration.
Result<void> remove_task_copy(std::string_view repo, std::string_view folder);

}
