/*
 * Registers the two commands that read a task's run back, task_view and task_diff, both in async
 * mode.
 */
#include "tasks/view_commands.h"

#include "commands/dispatcher.h"
#include "tasks/task_view.h"
#include "worktrees/merge_records.h"
#include "worktrees/worktree_diff.h"

#include <filesystem>
#include <sys/stat.h>

namespace ostley::tasks {

namespace {

    // The task's changes: its working tree, or once its copy was merged away, the merge commit's.
    Result<std::string> task_diff(std::string cwd, std::vector<std::string> touched, std::optional<std::string> merge_sha)
    {
        if (merge_sha) {
            // The sha is checked before the merge record is looked up, so a malformed one ends in
            // an error and does not fall back to the working tree.
            if (!worktrees::is_commit_sha(*merge_sha))
                return fail("not a commit sha");
            return worktrees::commit_diff(worktrees::find_merge_record(cwd), *merge_sha);
        }
        struct stat info { };
        // A folder that cannot be examined gives an empty diff, not an error. `struct` is needed
        // in the declaration because the function stat hides the type of that name.
        if (::stat(cwd.c_str(), &info) != 0)
            return std::string();
        return worktrees::working_tree_diff(cwd, touched);
    }

}

void register_view_commands(commands::CommandTable& table)
{
    using commands::arg;
    using commands::Mode;
    table.add(commands::command("task_view", Mode::Async, [](std::string task_id) { return task_view(task_id); }, arg<std::string>("taskId")));
    // The argument names stand in the order of task_diff's parameters; without a mergeSha the
    // working tree is compared.
    table.add(commands::command("task_diff", Mode::Async, &task_diff, arg<std::string>("cwd"),
        arg<std::vector<std::string>>("touched"), arg<std::optional<std::string>>("mergeSha")));
}

}
