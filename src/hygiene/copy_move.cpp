/*
 * Moves a registered copy through git and deletes its task record without following links.
 */
#include "hygiene/copy_move.h"

#include "platform/fd_tree.h"
#include "worktrees/git_runner.h"
#include "worktrees/worktree_records.h"

#include <filesystem>
#include <string>

namespace ostley::hygiene {

namespace fs = std::filesystem;

Result<void> worktree_move(std::string_view repo, std::string_view from, std::string_view to)
{
    // `--end-of-options` keeps a path that begins with a dash from being read as an option.
    TRY(worktrees::git_capture(repo, { "worktree", "move", "--end-of-options", std::string(from), std::string(to) }));
    return {};
}

Result<void> remove_task_record(std::string_view repo, std::string_view folder)
{
    auto record = fs::path(worktrees::task_meta_path(folder)).lexically_normal();
    while (repo.size() > 1 && repo.ends_with('/'))
        repo.remove_suffix(1);
    auto project = fs::path(repo).lexically_normal();
    auto inside = record.lexically_relative(project);
    // For project `/p`, `/p/w/a.task.json` is opened from `/p` as `w/a.task.json`; a record
    // outside starts from its own parent folder.
    if (!repo.empty() && !inside.empty() && *inside.begin() != "..")
        return platform::remove_file_beneath(project.string(), inside.string());
    return platform::remove_file_beneath(record.parent_path().string(), record.filename().string());
}

}
