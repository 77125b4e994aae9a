/*
 * Removes a task copy in two steps: its content is deleted first, then git removes what is left
 * together with the registration. Copies that do not look like an ordinary unlocked worktree skip
 * the first step and go straight to git.
 */
#include "hygiene/copy_removal.h"

#include "hygiene/cleanup_plan.h"
#include "hygiene/folder_measures.h"
#include "worktrees/git_runner.h"
#include "worktrees/removal_guards.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace ostley::hygiene {

namespace fs = std::filesystem;

namespace {

    bool lstat_is(fs::path const& path, mode_t kind)
    {
        struct stat info { };
        return ::lstat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == kind;
    }

    // Only a registered, unlocked copy whose `.git` is the link file of a worktree is emptied
    // beforehand: for anything else git answers alone.
    bool git_will_take(std::string_view repo, fs::path const& copy)
    {
        auto admin = worktree_admin_dir(repo, copy.string());
        return admin && !lstat_is(*admin / "locked", S_IFREG) && lstat_is(copy, S_IFDIR)
            && lstat_is(copy / ".git", S_IFREG);
    }

    // Keeps `.git`, since git needs that link file to recognize the folder as its worktree.
    Result<void> empty_but_git_link(fs::path const& copy)
    {
        // Names are collected before anything is deleted, so the deletions cannot disturb the
        // directory walk.
        std::vector<std::string> names;
        std::error_code error;
        for (fs::directory_iterator it(copy, error), end; !error && it != end; it.increment(error)) {
            auto name = it->path().filename().string();
            if (name != ".git")
                names.push_back(std::move(name));
        }
        if (error)
            return fail(error.message());
        std::optional<std::string> first_failure;
        for (auto const& name : names) {
            // One failure does not stop the others from being tried; the first message is
            // reported.
            if (auto removed = remove_below(copy.parent_path(), copy / name); !removed && !first_failure)
                first_failure = std::move(removed.error().message);
        }
        if (first_failure)
            return fail(std::move(*first_failure));
        return {};
    }

}

Result<void> worktree_move(std::string_view repo, std::string_view from, std::string_view to)
{
    TRY(worktrees::git_capture(repo, { "worktree", "move", "--end-of-options", std::string(from), std::string(to) }));
    return {};
}

Result<void> remove_task_copy(std::string_view repo, std::string_view folder)
{
    fs::path copy(folder);
    // If emptying fails, git is not called and the registration stays, so the removal can be tried
    // again.
    if (git_will_take(repo, copy))
        TRY(empty_but_git_link(copy));
    return worktrees::git_worktree_remove(repo, folder);
}

}
