/*
 * Makes a task's isolated copy as a git worktree with its own branch, and removes one whose setup
 * failed. Creation first checks the repository, the task id and the .nestrel folder, then makes
 * the parent folder, picks a free name and lets git add the worktree. The order matters: the
 * refusals come before anything is written to the project.
 */
#include "worktrees/task_copies.h"

#include "platform/folder.h"
#include "platform/nofollow_fs.h"
#include "worktrees/git_output.h"
#include "worktrees/git_runner.h"
#include "worktrees/removal_guards.h"
#include "worktrees/repo_checks.h"
#include "worktrees/repo_ready.h"
#include "worktrees/worktree_records.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace ostley::worktrees {

namespace {

    namespace fs = std::filesystem;

    constexpr std::string_view nestrel_link_refusal = "This project's .nestrel is a link, so Vemra can't make an isolated "
                                                      "copy of it. Remove the link, or work directly in the folder.";

    bool is_ascii_alphanumeric(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }

    std::string join(std::string_view folder, std::string_view name)
    {
        return (fs::path(folder) / fs::path(name)).string();
    }

    // A `.nestrel` link in HEAD's tree would come back in every copy made from it, and everything the
    // program keeps in the copy's `.nestrel/` would land wherever the link points.
    bool head_tracks_nestrel_link(std::string_view project)
    {
        auto entry = git_capture(project, { "ls-tree", "HEAD", "--", ".nestrel" });
        // 120000 is the mode git records for a symbolic link. If ls-tree fails or lists nothing,
        // the answer is no.
        return entry && entry->starts_with("120000 ");
    }

}

std::string short_task_id(std::string_view task_id)
{
    // Keeps the first 12 ASCII letters and digits: "a1b2-c3d4-e5f6-7890" gives "a1b2c3d4e5f6". An
    // id without any gives an empty string, which the caller must refuse.
    std::string id;
    for (char c : task_id) {
        if (id.size() == 12)
            break;
        if (is_ascii_alphanumeric(c))
            id += c;
    }
    return id;
}

std::vector<std::string> checked_out_branches(std::string_view project)
{
    auto listing = git_capture(project, { "worktree", "list", "--porcelain" });
    return worktree_branch_names(listing ? *listing : std::string());
}

Result<FreeCopyName> pick_free_copy_name(std::string_view project, std::string_view worktrees_folder, std::string_view short_id)
{
    // For "abc" the names tried are "abc", "abc-2", "abc-3" and so on; folder and branch share the
    // name, so both must be usable in the same attempt.
    for (int attempt = 1; attempt <= copy_name_tries; ++attempt) {
        auto name = attempt == 1 ? std::string(short_id) : fmt::format("{}-{}", short_id, attempt);
        auto branch = "nestrel/" + name;
        auto folder = join(worktrees_folder, name);
        // Links are not followed, so even a link that points nowhere counts as a taken name.
        if (platform::path_status(folder, platform::Links::NoFollow))
            continue;
        if (!git_succeeds(project, { "show-ref", "--verify", "--quiet", "refs/heads/" + branch }))
            return FreeCopyName { name, branch, folder, BranchMode::Create };
        // Git will not reset a branch that another worktree has checked out, so such a name is
        // passed over.
        if (auto in_use = checked_out_branches(project); std::ranges::find(in_use, branch) != in_use.end())
            continue;
        // A leftover branch whose commits are all in HEAD loses nothing when it is moved to HEAD.
        if (git_succeeds(project, { "merge-base", "--is-ancestor", branch, "HEAD" }))
            return FreeCopyName { name, branch, folder, BranchMode::Reset };
    }
    return fail(fmt::format(
        "Vemra couldn't find a free name for an isolated copy (nestrel/{} and {} alternatives are taken)", short_id, copy_name_tries));
}

Result<WorktreeRef> create_task_worktree(std::string_view project, std::string_view task_id)
{
    auto inside = git_capture(project, { "rev-parse", "--is-inside-work-tree" });
    // The printed word is compared as well, because inside the .git folder git succeeds but
    // answers "false".
    if (!inside || *inside != "true")
        return fail(isolated_copy_error("not a git repository"));
    if (folder_git_state(project) == RepoReadiness::Unborn)
        return fail(isolated_copy_error("invalid reference: HEAD"));
    auto short_id = short_task_id(task_id);
    if (short_id.empty())
        return fail("invalid task id");
    if (head_tracks_nestrel_link(project))
        return fail(std::string(nestrel_link_refusal));

    exclude_nestrel_dir(project);

    // Made from a handle on the project without following links: a `.nestrel` or `worktrees` link
    // would otherwise put the copies, and the task records beside them, wherever it points.
    auto made = platform::open_folder_beneath(project, ".nestrel/worktrees", platform::CreateMissing::Yes);
    if (!made) {
        if (made.error().failure == platform::FolderFailure::Link)
            return fail(std::string(nestrel_link_refusal));
        return fail(std::move(made.error().message));
    }

    auto worktrees_folder = join(project, ".nestrel/worktrees");
    auto chosen = TRY(pick_free_copy_name(project, worktrees_folder, short_id));
    // "-b" makes a new branch and fails if it exists; "-B" moves the existing one to HEAD, which
    // is acceptable only because pick_free_copy_name found its commits already in HEAD.
    auto mode = chosen.mode == BranchMode::Create ? "-b" : "-B";
    if (auto added = git_capture(project, { "worktree", "add", mode, chosen.branch, chosen.folder, "HEAD" }); !added)
        return fail(isolated_copy_error(added.error().message));
    return WorktreeRef { chosen.folder, chosen.branch };
}

Result<void> discard_failed_worktree(std::string_view project, std::string_view copy_folder)
{
    // The removal runs only if this check passes; otherwise its error is returned and the copy
    // stays.
    TRY(check_item(project, copy_folder, CheckKind::Stage));
    return git_worktree_remove(project, copy_folder);
}

}
