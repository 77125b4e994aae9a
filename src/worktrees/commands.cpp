#include "commands/dispatcher.h"
#include "commands/registry.h"
#include "worktrees/repo_ready.h"

namespace ostley::worktrees {

using commands::Mode;

void register_commands(commands::CommandTable& table)
{
    // Commands whose bodies are not part of this build yet.
    for (auto const* name : {"merged_copy", "record_worktree_tests"})
        table.add(commands::stub(name, Mode::Sync));
    for (auto const* name : {"clone_repo", "discard_worktree", "git_branches", "list_prs", "list_worktrees", "merge_worktree", "project_repo_url", "repo_name", "review_diff", "review_ledger", "review_pr", "review_url", "switch_branch", "task_handoff", "task_handoff_reviewed", "worktree_summaries"})
        table.add(commands::stub(name, Mode::Async));

    table.add(commands::command("repo_state", Mode::Async, [](std::string const& cwd) { return repo_readiness(cwd); },
        commands::arg<std::string>("cwd")));
    table.add(commands::command("prepare_repo", Mode::Async,
        [](std::string const& cwd, bool include_files) { return prepare_repo_ready(cwd, include_files); },
        commands::arg<std::string>("cwd"), commands::arg<bool>("includeFiles")));
}

}
