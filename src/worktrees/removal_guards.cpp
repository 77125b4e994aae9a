/*
 * Decides whether a task copy may be removed, and removes it. merge_state gathers the facts from
 * canonical paths, git and the merge record, and check_item turns them into a pass or a list of
 * failed guards. git_worktree_remove does not call check_item itself, so the caller has to run the
 * guards first. It empties the copy through open folders when git is expected to accept it, and
 * then lets git drop the rest.
 */
#include "worktrees/removal_guards.h"

#include "platform/folder.h"
#include "platform/known_folders.h"
#include "worktrees/git_output.h"
#include "worktrees/git_runner.h"
#include "worktrees/merge_records.h"
#include "worktrees/worktree_records.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

namespace ostley::worktrees {

namespace {

    namespace fs = std::filesystem;

    std::optional<fs::path> canonical_or_none(fs::path const& path)
    {
        auto result = platform::real_path(path);
        if (!result)
            return std::nullopt;
        return *result;
    }

    // Compares whole path components, so "/p/worktrees2" is not inside "/p/worktrees", and a
    // folder is not inside itself. Both paths need to be canonical for the answer to mean
    // anything.
    bool lies_inside(fs::path const& path, fs::path const& folder)
    {
        auto [folder_end, path_at] = std::ranges::mismatch(folder, path);
        return folder_end == folder.end() && path_at != path.end();
    }

    bool is_managed(std::string_view repo, std::optional<fs::path> const& copy)
    {
        if (!copy)
            return false;
        std::vector<fs::path> homes;
        // The project's root is resolved but the folders beneath it are not: if
        // `.nestrel/worktrees` is a link, the copy's canonical path lies at the link's target and
        // does not match.
        if (auto root = canonical_or_none(fs::path(repo))) {
            for (auto const* own : { ".nestrel/worktrees", ".nestrel/flows", ".nestrel/trash" })
                homes.push_back(*root / own);
        }
        if (auto home = platform::ostley_home())
            homes.push_back(canonical_or_none(*home).value_or(*home) / "worktrees");
        return std::ranges::any_of(homes, [&](auto const& home) { return lies_inside(*copy, home); });
    }

    // Answers true whenever the question cannot be settled (git fails, or a path cannot be
    // resolved), because true is the answer that blocks a removal.
    bool is_main_worktree(std::string_view repo, std::optional<fs::path> const& copy)
    {
        auto listing = git_capture(repo, { "worktree", "list", "--porcelain" });
        if (!listing || !copy)
            return true;
        auto main = main_worktree_path(*listing);
        if (!main)
            return true;
        auto main_path = canonical_or_none(fs::path(*main));
        return !main_path || *main_path == *copy;
    }

    bool lstat_is(fs::path const& path, platform::EntryKind kind)
    {
        auto status = platform::path_status(path, platform::Links::NoFollow);
        return status && status->kind == kind;
    }

    // Only a copy that git will take is emptied beforehand: a linked worktree of this project (its
    // `.git` the link file, its administrative folder among the project's), not locked. Anything
    // else is left to git's own answer with nothing deleted.
    bool git_will_take(std::string_view repo, fs::path const& copy)
    {
        if (!lstat_is(copy, platform::EntryKind::Folder) || !lstat_is(copy / ".git", platform::EntryKind::File))
            return false;
        auto admin = git_capture(copy.string(), { "rev-parse", "--absolute-git-dir" });
        auto common = git_capture(repo, { "rev-parse", "--path-format=absolute", "--git-common-dir" });
        if (!admin || !common)
            return false;
        // A linked worktree's administrative folder is `<common>/worktrees/<id>`, so its parent
        // must be the project's own `worktrees` folder. A submodule has a `.git` file too, but its
        // folder lies elsewhere and fails here.
        fs::path admin_folder(*admin);
        return same_folder(admin_folder.parent_path().string(), (fs::path(*common) / "worktrees").string())
            && !lstat_is(admin_folder / "locked", platform::EntryKind::File);
    }

    // Everything in the copy but its `.git` link, on open folders from the copy's parent down: no
    // link followed, nothing on another device entered.
    Result<void> empty_but_git_link(fs::path const& copy)
    {
        // The copy is opened by name beneath its parent, so the path must not end in "/", which
        // would leave that name empty.
        auto folder = platform::Folder::open_beneath(copy.parent_path(), copy.filename().string());
        if (!folder)
            return fail(folder.error().text);
        auto entries = folder->list();
        if (!entries)
            return fail(entries.error().text);
        // A failure does not stop the loop: the other entries are still removed, and the first
        // error is the one reported.
        std::optional<std::string> first_failure;
        for (auto const& entry : *entries) {
            if (entry.name == ".git")
                continue;
            if (auto removed = folder->remove_tree(entry.name); !removed && !first_failure)
                first_failure = platform::file_error_text(removed.error());
        }
        if (first_failure)
            return fail(std::move(*first_failure));
        return {};
    }

}

MergeState merge_state(std::string_view repo, std::string_view folder)
{
    // A copy that cannot be resolved keeps the refusing answers: not managed, and taken for the
    // main checkout.
    auto copy = canonical_or_none(fs::path(folder));
    MergeState state;
    state.managed = is_managed(repo, copy);
    state.is_main = is_main_worktree(repo, copy);
    if (copy) {
        if (auto head = git_capture(folder, { "rev-parse", "--verify", "HEAD" }))
            state.head_in_base = git_succeeds(repo, { "merge-base", "--is-ancestor", *head, "HEAD" });
    }
    // Uses the path as text, so a record can be found even where the folder is gone or its HEAD
    // unreadable.
    state.merge_record = read_merge_record(folder).has_value();
    return state;
}

Result<void> check_item(std::string_view repo, std::string_view folder, CheckKind kind)
{
    auto state = merge_state(repo, folder);
    std::vector<std::string_view> failed;
    if (!state.managed)
        failed.push_back("managed");
    if (state.is_main)
        failed.push_back("not_main");
    // Either proof is enough. The record still counts when the project's HEAD has moved to a
    // branch without the copy's commits, where the ancestor test fails.
    if (kind == CheckKind::RemoveMerged && !state.head_in_base && !state.merge_record)
        failed.push_back("merged");
    if (!failed.empty())
        return fail(fmt::format("{} is not safe to remove: {}", folder, fmt::join(failed, ", ")));
    return {};
}

Result<void> git_worktree_remove(std::string_view repo, std::string_view folder)
{
    // Git deletes by path and would descend into a folder mounted inside: the content goes first.
    fs::path copy(folder);
    while (copy.has_parent_path() && !copy.has_filename())
        copy = copy.parent_path();
    if (git_will_take(repo, copy))
        TRY(empty_but_git_link(copy));
    // Emptying the copy looks like uncommitted deletions to git, which refuses those without
    // --force. --end-of-options keeps a folder name that begins with "-" from being read as an
    // option. The task record goes only after git has succeeded, and a failure to delete it is
    // ignored.
    TRY(git_capture(repo, { "worktree", "remove", "--force", "--end-of-options", std::string(folder) }));
    (void)platform::remove_path(task_meta_path(folder));
    return {};
}

bool same_folder(std::string_view a, std::string_view b)
{
    auto canonical_a = platform::real_path(fs::path(a));
    auto canonical_b = platform::real_path(fs::path(b));
    if (!canonical_a || !canonical_b)
        return a == b;
    return *canonical_a == *canonical_b;
}

}
