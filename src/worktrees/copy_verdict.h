#pragma once

// The verdict of a task's checks kept in the task record of its safe copy, so that the worktree
// panel can show whether the copy's tests passed. Only a copy directly inside the `.nestrel/worktrees`
// folder of one of the user's own projects is written to.

#include "base/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace ostley::worktrees {

// The body of `record_worktree_tests`: `tests_passed` and `updated` of the copy's task record,
// the other fields kept. `roots` are the user's task and project folders.
Result<void> record_tests_result(std::string_view path, bool passed, std::vector<std::string> const& roots);

}
