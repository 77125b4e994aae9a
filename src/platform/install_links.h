#pragma once

// What the updater needs of the program's own install folder beyond platform/folder.h: the
// symbolic link that names the version in use, and whether a folder is the user's to change.

#include "platform/folder.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::platform {

// Makes the symbolic link `name` (one component) in `folder`, pointing at `target` as written; an
// existing `name` fails (Exists).
FileResult<void> make_link(Folder const& folder, std::string_view name, std::string const& target);

// What the symbolic link `name` (one component) in `folder` points at, as written; nothing when it
// is missing or not a link.
std::optional<std::string> link_target(Folder const& folder, std::string_view name);

// Whether `path` (links followed) belongs to this process's user and this process may write in it.
bool owned_and_writable(std::filesystem::path const& path);

}
