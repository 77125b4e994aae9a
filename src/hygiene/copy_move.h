#pragma once

// Moving a task copy that git registers, so that git's registration follows it, and removing the
// task record that lies beside it.

#include "base/result.h"

#include <string_view>

namespace ostley::hygiene {

// `git worktree move` of the copy, run in the project.
Result<void> worktree_move(std::string_view repo, std::string_view from, std::string_view to);

// Removes the copy's task record, `<folder>.task.json`, through its folder opened without following
// links (from the project down, when the copy lies inside it): a link planted on the way fails the
// removal instead of reaching elsewhere. A record that is not there is no failure.
Result<void> remove_task_record(std::string_view repo, std::string_view folder);

}
