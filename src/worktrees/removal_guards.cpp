#include "worktrees/removal_guards.h"

#include "platform/fd_tree.h"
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
#include <sys/stat.h>
#include <vector>

namespace ostley::worktrees {

namespace {

    namespace fs = std::filesystem;

    std::optional<fs::path> canonical_or_none(fs::path const& path)
    {
        std::error_code error;
        auto result = fs::canonical(path, error);
        if (error)
            return std::nullopt;
        return result;
    }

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
        if (auto root = canonical_or_none(fs::path(repo))) {
            for (auto const* own : { ".nestrel/worktrees", ".nestrel/flows", ".nestrel/trash" })
                homes.push_back(*root / own);
        }
        if (auto home = platform::ostley_home())
            homes.push_back(canonical_or_none(*home).value_or(*home) / "worktrees");
        return std::ranges::any_of(homes, [&](auto const& home) { return lies_inside(*copy, home); });
    }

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

    bool lstat_is(fs::path const& path, mode_t kind)
    {
        struct stat info { };
        return ::lstat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == kind;
    }

    // Only a copy that git will take is emptied beforehand: a linked worktree of this project (its
    // `.git` the link file, its administrative folder among the project's), not locked. Anything
    // else is left to git's own answer with nothing deleted.
    bool git_will_take(std::string_view repo, fs::path const& copy)
    {
        if (!lstat_is(copy, S_IFDIR) || !lstat_is(copy / ".git", S_IFREG))
            return false;
        auto admin = git_capture(copy.string(), { "rev-parse", "--absolute-git-dir" });
        auto common = git_capture(repo, { "rev-parse", "--path-format=absolute", "--git-common-dir" });
        if (!admin || !common)
            return false;
        fs::path admin_folder(*admin);
        return same_folder(admin_folder.parent_path().string(), (fs::path(*common) / "worktrees").string())
            && !lstat_is(admin_folder / "locked", S_IFREG);
    }

    // Everything in the copy but its `.git` link, on open folders from the copy's parent down: no
    // link followed, nothing on another device entered.
    Result<void> empty_but_git_link(fs::path const& copy)
    {
        std::vector<std::string> names;
        std::error_code error;
        for (fs::directory_iterator it(copy, error), end; !error && it != end; it.increment(error)) {
            auto name = it->path().filename().string();
            if (name != ".git")
                names.push_back(std::move(name));
        }
        if (error)
            return fail(error.message());
        auto parent = copy.parent_path().string();
        auto own = copy.filename().string();
        std::optional<std::string> first_failure;
        for (auto const& name : names) {
            if (auto removed = platform::remove_tree_beneath(parent, own + "/" + name); !removed && !first_failure)
                first_failure = std::move(removed.error().message);
        }
        if (first_failure)
            return fail(std::move(*first_failure));
        return {};
    }

}

MergeState merge_state(std::string_view repo, std::string_view folder)
{
    auto copy = canonical_or_none(fs::path(folder));
    MergeState state;
    state.managed = is_managed(repo, copy);
    state.is_main = is_main_worktree(repo, copy);
    if (copy) {
        if (auto head = git_capture(folder, { "rev-parse", "--verify", "HEAD" }))
            state.head_in_base = git_succeeds(repo, { "merge-base", "--is-ancestor", *head, "HEAD" });
    }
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
    TRY(git_capture(repo, { "worktree", "remove", "--force", "--end-of-options", std::string(folder) }));
    std::error_code ignored;
    fs::remove(task_meta_path(folder), ignored);
    return {};
}

bool same_folder(std::string_view a, std::string_view b)
{
    std::error_code error_a;
    std::error_code error_b;
    auto canonical_a = fs::canonical(fs::path(a), error_a);
    auto canonical_b = fs::canonical(fs::path(b), error_b);
    if (error_a || error_b)
        return a == b;
    return canonical_a == canonical_b;
}

}
