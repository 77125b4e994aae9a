/*
 * Guards and runs the merge of a task copy into its project. Both merges take the project's lock
 * first, then check the branch name and git's own list of copies, then their own precondition and
 * the review gate, and only then hand over to merge_task_branch. A copy that is not listed may
 * belong to a merge that was cut short after the copy's removal, so finish_unlisted_merge gets a
 * chance before the refusal is returned.
 */
#include "worktrees/merge_paths.h"

#include "platform/folder.h"
#include "worktrees/merge_branch.h"
#include "worktrees/removal_guards.h"
#include "worktrees/worktree_list.h"

#include <fmt/format.h>

#include <filesystem>

namespace ostley::worktrees {

namespace {

    constexpr std::string_view changed_since_looked = "This task changed since you looked — review the latest changes";

    // The gate is optional: when the steps hold none, every commit passes.
    Result<void> pass_review_gate(Merges const& merges, std::string_view copy, std::string_view commit)
    {
        if (merges.steps().review_gate)
            return merges.steps().review_gate(copy, commit);
        return {};
    }

}

std::string repo_lock_key(std::string_view folder)
{
    // Two spellings of one folder, such as a link and its target, must give the same key, or their
    // merges would not wait for each other.
    auto canonical = platform::real_path(std::filesystem::path(folder));
    if (!canonical)
        return std::string(folder);
    return canonical->string();
}

Result<MergeInfo> merge_heads(std::string_view project, std::string_view copy, std::uint64_t revision)
{
    auto head = TRY(check_repo_head(copy));
    auto base = TRY(check_repo_head(project));
    return MergeInfo { revision, std::move(head), std::move(base) };
}

// A branch that is not a task branch could be any of the user's own, and one starting with "-"
// would read as an option to git.
Result<void> check_task_branch(std::string_view branch, std::string_view verb)
{
    // "nestrel/" is 8 characters long, so the bare prefix is refused and "nestrel/a" passes.
    if (!branch.starts_with("nestrel/") || branch.size() <= 8)
        return fail(fmt::format("{} is not a task branch, so Vemra won't {} it.", branch, verb));
    return {};
}

// The folder must be one of the project's task copies as git itself lists them, on `branch` when
// one is given: a folder from anywhere else would be committed in, merged and removed.
Result<void> check_listed_copy(std::string_view repo, std::string_view path, std::optional<std::string_view> branch, std::string_view verb)
{
    // Without a branch the path alone decides; an empty list refuses every folder.
    for (auto const& copy : list_nestrel_worktrees(repo)) {
        if (same_folder(copy.path, path) && (!branch || copy.branch == *branch))
            return {};
    }
    return fail(fmt::format("{} is not one of this project's safe copies, so Vemra won't {} it.", path, verb));
}

Result<std::string> merge_listed_copy(Merges& merges, std::string_view repo, std::string_view path, std::string_view branch,
    std::function<Result<void>()> const& check_idle)
{
    // Declared before the guard and so destroyed after it, which keeps the entry in place until
    // the mutex is unlocked.
    auto lock_entry = merges.lock_for(repo_lock_key(repo));
    std::lock_guard lock(*lock_entry);
    TRY(check_task_branch(branch, "merge"));
    if (auto listed = check_listed_copy(repo, path, branch, "merge"); !listed) {
        if (auto finished = TRY(finish_unlisted_merge(repo, path, branch)))
            return merge_text(*finished);
        return std::unexpected(std::move(listed.error()));
    }
    // Called without a test for emptiness, so the caller must pass a real function; it runs with
    // the lock held.
    TRY(check_idle());
    auto head = TRY(check_repo_head(path));
    TRY(pass_review_gate(merges, path, head));
    auto merged = TRY(merge_task_branch(repo, path, branch, merges.steps()));
    return merge_text(merged);
}

Result<std::string> merge_task_checked(Merges& merges, std::string_view lock_key, std::string_view workspace, std::string_view cwd,
    std::string_view branch, std::string_view expected_head, std::string_view expected_base)
{
    // The key is used as given. To exclude merge_listed_copy on the same project, it must equal
    // what repo_lock_key gives for that folder.
    auto lock_entry = merges.lock_for(std::string(lock_key));
    std::lock_guard lock(*lock_entry);
    TRY(check_task_branch(branch, "merge"));
    if (auto listed = check_listed_copy(cwd, workspace, branch, "merge"); !listed) {
        if (auto finished = TRY(finish_unlisted_merge(cwd, workspace, branch)))
            return merge_text(*finished);
        return std::unexpected(std::move(listed.error()));
    }
    if (TRY(check_repo_head(workspace)) != expected_head)
        return fail(std::string(changed_since_looked));
    // Has to come before the merge, which itself moves the project's HEAD.
    if (TRY(check_repo_head(cwd)) != expected_base)
        return fail(std::string(changed_since_looked));
    // The copy's HEAD was just found equal to expected_head, so the gate judges the commit the
    // user looked at.
    TRY(pass_review_gate(merges, workspace, expected_head));
    auto merged = TRY(merge_task_branch(cwd, workspace, branch, merges.steps()));
    return merge_text(merged);
}

}
