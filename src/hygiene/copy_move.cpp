#include "hygiene/copy_move.h"

#include "worktrees/git_runner.h"

#include <string>

namespace ostley::hygiene {

Result<void> worktree_move(std::string_view repo, std::string_view from, std::string_view to)
{
    TRY(worktrees::git_capture(repo, { "worktree", "move", "--end-of-options", std::string(from), std::string(to) }));
    return {};
}

}
