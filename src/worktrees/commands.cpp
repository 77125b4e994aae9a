#include "commands/dispatcher.h"
#include "commands/registry.h"

namespace ostley::worktrees {

using commands::Mode;

void register_commands(commands::CommandTable& table)
{
    // Commands whose bodies are not part of this build yet.
    for (auto const* name : {"merged_copy", "record_worktree_tests"})
        table.add(commands::stub(name, Mode::Sync));
    for (auto const* name : {"clone_repo", "discard_worktree", "git_branches", "list_prs", "list_worktrees", "merge_worktree", "prepare_repo", "project_repo_url", "repo_name", "repo_state", "review_diff", "review_ledger", "review_pr", "review_url", "switch_branch", "task_handoff", "task_handoff_reviewed", "worktree_summaries"})
        table.add(commands::stub(name, Mode::Async));
}

}
