#pragma once

// Walking and removing a folder tree on open folder descriptors: every entry is reached with
// openat/fstatat from its own folder's descriptor, a link is never followed (a link inside is itself
// removed, never what it points to), and a folder on another device than the tree's top (a mount
// point) is neither measured nor entered.

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ostley::platform {

struct TreeMeasure {
    std::uint64_t bytes { 0 }; // files and links count their own length; folders the sum of their content
    double newest_mtime { 0 }; // seconds since 1970 of the newest entry, the top itself included; 0 before 1970
    bool exists { false }; // the top's own metadata could be read
};

// The total of every folder below the top (the top included), by path, as the measurement saw them.
using FolderSizes = std::unordered_map<std::string, std::uint64_t>;

// The top's own metadata is read without following a link; a link or a file is measured as itself.
// Entries that cannot be read count nothing. With `sizes`, every folder's total is kept there; up to
// `helpers` more threads measure subfolders alongside.
TreeMeasure measure_tree(std::filesystem::path const& top, FolderSizes* sizes = nullptr, int helpers = 0);

// Removes `root/relative` (a file, a link, or a folder with everything in it). Every folder from
// `root` down to the item is opened without following links, so a link planted on the way makes it
// fail instead of reaching elsewhere; `relative` must be a plain relative path without "..". A folder
// on another device than the item's parent is kept, and the removal then fails. Entries that vanish
// meanwhile are no failure; the first failure's text is answered after every other entry was tried.
Result<void> remove_tree_beneath(std::string_view root, std::string_view relative);
// The same for the entry `name` of the open folder `parent`; `path` names it in texts.
Result<void> remove_tree_in(int parent, std::string const& name, std::string const& path);

// Removes the file (or link, as itself) `root/relative`, reaching its folder as remove_tree_beneath
// does, so a link planted on the way is refused instead of followed. A folder there is kept and is a
// failure; a file or folder on the way that is missing is no failure (there is nothing to remove).
Result<void> remove_file_beneath(std::string_view root, std::string_view relative);

// Copies the tree at `from` (a folder) to `to`, which must not exist yet: folders, regular files
// and links (as links), with their modes and modification times. Anything else (a FIFO, a device, a
// socket) fails the copy. What was copied before a failure stays for the caller to remove.
Result<void> copy_tree(std::filesystem::path const& from, std::filesystem::path const& to);

// Whether the two trees hold the same names, kinds, link targets and file bytes; the first
// difference as the error.
Result<void> compare_trees(std::filesystem::path const& a, std::filesystem::path const& b);

}
