/*
 * Chooses between two diffs: a given merge commit takes precedence and is handled before the
 * folder check, since `cwd` then only serves to find the merge record.
 */
#include "tasks/task_diff.h"

#include "platform/folder.h"
#include "worktrees/merge_records.h"
#include "worktrees/worktree_diff.h"

namespace ostley::tasks {

Result<std::string> task_diff(std::string cwd, std::vector<std::string> touched, std::optional<std::string> merge_sha)
{
    if (merge_sha) {
        if (!worktrees::is_commit_sha(*merge_sha))
            return fail("not a commit sha");
        return worktrees::commit_diff(worktrees::find_merge_record(cwd), *merge_sha);
    }
    if (!platform::path_status(std::filesystem::path(cwd)))
        return std::string();
    return worktrees::working_tree_diff(cwd, touched);
}

}
