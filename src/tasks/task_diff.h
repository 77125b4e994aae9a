#pragma once

// The changes a task made, as the task view's diff shows them.

#include "base/result.h"

#include <optional>
#include <string>
#include <vector>

namespace ostley::tasks {

// The task's working tree against its start, limited to the files it touched; once its copy was merged
// away, the merge commit's diff (found through the merge record of `cwd`). A folder that is gone has
// no changes to show.
Result<std::string> task_diff(std::string cwd, std::vector<std::string> touched, std::optional<std::string> merge_sha);

}
