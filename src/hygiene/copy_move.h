#pragma once

// Moving a task copy that git registers, so that git's registration follows it.

#include "base/result.h"

#include <string_view>

namespace ostley::hygiene {

// `git worktree move` of the copy, run in the project.
Result<void> worktree_move(std::string_view repo, std::string_view from, std::string_view to);

}
