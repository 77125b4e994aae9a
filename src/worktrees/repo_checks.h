#pragma once

// Checks on a project folder built on the git runner: its work tree's top folder, whether it is the
// top folder of its own repository, and keeping the program's `.nestrel/` folder out of git's view.

#include <optional>
#include <string>
#include <string_view>

namespace ostley::worktrees {

// The canonical path of the top folder of the work tree that holds `folder`.
std::optional<std::string> git_toplevel(std::string_view folder);

// Whether `folder` is the top folder of its own work tree (both sides canonicalised).
bool is_repo_root(std::string_view folder);

// Makes sure `<folder>/.git/info/exclude` holds the line ".nestrel/". Failures are silent and leave
// the file as it was.
void exclude_nestrel_dir(std::string_view folder);

}
