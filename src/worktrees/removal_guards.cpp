#include "worktrees/removal_guards.h"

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
