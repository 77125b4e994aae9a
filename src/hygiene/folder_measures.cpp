#include "hygiene/folder_measures.h"

#include "platform/fd_tree.h"
#include "platform/folder.h"
#include "tools/text.h"
#include "worktrees/git_runner.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace ostley::hygiene {

namespace fs = std::filesystem;

std::uint64_t tree_size(fs::path const& path)
{
    return platform::measure_tree(path).bytes;
}

std::uint64_t tree_size(fs::path const& path, platform::FolderSizes const& measured)
{
    if (auto found = measured.find(path.string()); found != measured.end())
        return found->second;
    return tree_size(path);
}

double newest_mtime(fs::path const& path)
{
    return platform::measure_tree(path).newest_mtime;
}

std::optional<std::string> relative_below(fs::path const& root, fs::path const& path)
{
    auto root_at = root.begin();
    auto path_at = path.begin();
    for (; root_at != root.end(); ++root_at, ++path_at) {
        // A trailing separator of the root is an empty last component.
        if (root_at->empty() && std::next(root_at) == root.end())
            break;
        if (path_at == path.end() || *root_at != *path_at)
            return std::nullopt;
    }
    std::string rest;
    for (; path_at != path.end(); ++path_at) {
        auto name = path_at->string();
        if (name.empty() && std::next(path_at) == path.end())
            break;
        if (name.empty() || name == "." || name == ".." || name == "/")
            return std::nullopt;
        if (!rest.empty())
            rest += '/';
        rest += name;
    }
    if (rest.empty())
        return std::nullopt;
    return rest;
}

bool is_real_dir_inside(fs::path const& root, fs::path const& path)
{
    if (!path.has_parent_path())
        return false;
    auto rest = relative_below(root, path);
    if (!rest)
        return false;
    auto canonical_root = platform::real_path(root);
    if (!canonical_root)
        return false;
    auto canonical_parent = platform::real_path(path.parent_path());
    if (!canonical_parent)
        return false;
    if ((*canonical_root / fs::path(*rest)).parent_path() != *canonical_parent)
        return false;
    auto status = platform::path_status(path, platform::Links::NoFollow);
    return status && status->kind == platform::EntryKind::Folder;
}

Result<void> remove_below(fs::path const& root, fs::path const& path)
{
    auto rest = relative_below(root, path);
    if (!rest)
        return fail(fmt::format("{} is not inside {}", path.string(), root.string()));
    return platform::remove_tree_beneath(root.string(), *rest);
}

Result<void> remove_in_parent(fs::path const& path)
{
    auto trimmed = path;
    if (!trimmed.has_filename())
        trimmed = trimmed.parent_path();
    auto name = trimmed.filename().string();
    if (name.empty() || name == "." || name == "..")
        return fail(fmt::format("{} cannot be removed", path.string()));
    auto parent = trimmed.has_parent_path() ? trimmed.parent_path() : fs::path(".");
    return platform::remove_tree_beneath(parent.string(), name);
}

bool is_cache_name(std::string_view name)
{
    constexpr std::array names = { "dist", ".vite", ".next", "target", ".turbo", "__pycache__", "node_modules" };
    return std::ranges::find(names, name) != names.end();
}

std::vector<fs::path> ignored_cache_dirs(fs::path const& copy)
{
    std::vector<fs::path> caches;
    auto listing = worktrees::git_capture(
        copy.string(), { "ls-files", "--others", "--ignored", "--exclude-standard", "--directory", "-z" });
    if (!listing)
        return caches;
    std::string_view rest(*listing);
    while (!rest.empty()) {
        auto cut = rest.find('\0');
        auto entry = rest.substr(0, cut);
        rest.remove_prefix(cut == std::string_view::npos ? rest.size() : cut + 1);
        if (!entry.ends_with('/'))
            continue;
        entry.remove_suffix(1);
        auto slash = entry.rfind('/');
        if (!is_cache_name(slash == std::string_view::npos ? entry : entry.substr(slash + 1)))
            continue;
        auto folder = copy / fs::path(std::string(entry));
        if (is_real_dir_inside(copy, folder))
            caches.push_back(std::move(folder));
    }
    return caches;
}

std::vector<ReclaimedCache> reclaim_worktree_caches(fs::path const& copy, std::string_view state, DryRun dry_run)
{
    std::vector<ReclaimedCache> reclaimed;
    auto label = fmt::format("ignored build cache in a finished, clean worktree ({})", state);
    for (auto const& folder : ignored_cache_dirs(copy)) {
        auto bytes = tree_size(folder);
        if (dry_run == DryRun::No) {
            if (!is_real_dir_inside(copy, folder) || !remove_below(copy, folder))
                continue;
        }
        reclaimed.push_back({ tools::decode_utf8_lossy(folder.string()), label, bytes });
    }
    return reclaimed;
}

std::vector<std::string> plain_subfolder_names(fs::path const& folder)
{
    constexpr std::array left_out
        = { "dist", "venv", "build", "target", "vendor", "storage", "__pycache__", "node_modules" };
    std::vector<std::string> names;
    auto opened = platform::Folder::open(folder);
    auto entries = opened ? opened->list() : std::unexpected(opened.error());
    if (!entries)
        return names;
    for (auto const& entry : *entries) {
        // A link to a folder counts as the folder it points at.
        bool is_folder = entry.kind == platform::EntryKind::Folder
            || (entry.kind == platform::EntryKind::Link
                && platform::status_at(opened->fd().get(), entry.name, platform::Links::Follow)
                    .transform([](auto const& status) { return status.kind == platform::EntryKind::Folder; })
                    .value_or(false));
        if (!is_folder)
            continue;
        auto name = tools::decode_utf8_lossy(entry.name);
        if (name.starts_with('.') || std::ranges::find(left_out, name) != left_out.end())
            continue;
        names.push_back(std::move(name));
    }
    return names;
}

bool outside_generated_dirs(std::string_view entry)
{
    constexpr std::array generated = { "dist", ".vite", ".next", "target", ".turbo", ".coverage", ".DS_Store",
        "__pycache__", ".mypy_cache", ".ruff_cache", ".hypothesis", "node_modules", ".pytest_cache" };
    while (entry.ends_with('/'))
        entry.remove_suffix(1);
    if (entry == ".nestrel/tmp" || entry.starts_with(".nestrel/tmp/"))
        return false;
    auto slash = entry.rfind('/');
    auto last = slash == std::string_view::npos ? entry : entry.substr(slash + 1);
    return std::ranges::find(generated, last) == generated.end();
}

std::vector<std::string> match_folder_prefixes(
    std::vector<std::string> const& entries, std::vector<std::string> const& nestrel_children)
{
    std::vector<std::string> kept;
    for (auto const& entry : entries) {
        bool leads_another = entry.ends_with('/') && std::ranges::any_of(entries, [&](std::string const& other) {
            return other.size() > entry.size() && other.starts_with(entry);
        });
        if (leads_another)
            continue;
        if (entry == ".nestrel/") {
            for (auto const& child : nestrel_children) {
                if (outside_generated_dirs(child))
                    kept.push_back(child);
            }
        } else if (outside_generated_dirs(entry)) {
            kept.push_back(entry);
        }
    }
    return kept;
}

std::string keep_name_chars(std::string_view text)
{
    std::string kept;
    std::ranges::copy_if(text, std::back_inserter(kept), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
    return kept;
}

}
