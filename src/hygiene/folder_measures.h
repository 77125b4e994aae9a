#pragma once

// Measuring and removing inside the folders hygiene looks at, without following links: the size of
// a tree, whether a path is a real folder inside another, the ignored build caches of a task copy
// and their reclaim, and the project's plain subfolders that analysis looks into.

#include "base/result.h"
#include "platform/fd_tree.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::hygiene {

// Files and links count their own length, folders the sum of what they hold; 0 when unreadable.
std::uint64_t tree_size(std::filesystem::path const& path);
// The same, taken from the totals of an earlier measurement within the same operation when it saw
// the folder.
std::uint64_t tree_size(std::filesystem::path const& path, platform::FolderSizes const& measured);
// The newest modification time (seconds since 1970) of the path and everything below it; 0 when unreadable.
double newest_mtime(std::filesystem::path const& path);

// Whether `path` is a real folder (not a link) inside `root`, reached from it by plain names through
// real folders.
bool is_real_dir_inside(std::filesystem::path const& root, std::filesystem::path const& path);

// The path below `root` by plain names (no ".", ".." or root parts); nothing when it is not below it.
std::optional<std::string> relative_below(std::filesystem::path const& root, std::filesystem::path const& path);

// Removes `path`, which must lie below `root`, opening every folder from `root` down without
// following links and staying on the item's device.
Result<void> remove_below(std::filesystem::path const& root, std::filesystem::path const& path);
// Removes a folder with everything in it, or a single file, from its own parent folder.
Result<void> remove_in_parent(std::filesystem::path const& path);

// The names under which a copy's ignored folders count as build caches.
bool is_cache_name(std::string_view name);

// The ignored build-cache folders of a task copy, in git's order, each a real folder inside it.
std::vector<std::filesystem::path> ignored_cache_dirs(std::filesystem::path const& copy);

struct ReclaimedCache {
    std::string path;
    std::string label;
    std::uint64_t bytes { 0 }; // measured before removal
};

enum class DryRun : std::uint8_t { No, Yes };

// Frees (or, in a dry run, only lists) the copy's ignored build caches; a cache that cannot be
// removed is left out. `state` is why the copy counts as finished ("merged", "merge-recorded" or
// "archived").
std::vector<ReclaimedCache> reclaim_worktree_caches(
    std::filesystem::path const& copy, std::string_view state, DryRun dry_run);

// The subfolders (links followed) that project analysis looks into, in listing order: none whose
// name begins with "." and none of the build, vendor and dependency folders.
std::vector<std::string> plain_subfolder_names(std::filesystem::path const& folder);

// Whether an entry of a relative listing (a folder entry ends with "/") lies outside the folders
// that tools generate (build output, caches, dependencies) and outside `.nestrel/tmp`.
bool outside_generated_dirs(std::string_view entry);
// The ignored-and-untracked listing of a copy reduced to what an archive would miss: a folder entry
// that leads another entry goes (its contents are listed on their own), ".nestrel/" stands for its
// children, and generated folders are dropped.
std::vector<std::string> match_folder_prefixes(
    std::vector<std::string> const& entries, std::vector<std::string> const& nestrel_children);

// The text with every character other than ASCII letters, digits, "_" and "-" dropped.
std::string keep_name_chars(std::string_view text);

}
