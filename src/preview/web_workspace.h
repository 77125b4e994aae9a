#pragma once

// The packages of a JavaScript workspace (a monorepo), as its package.json `workspaces` and its
// pnpm-workspace.yaml "packages:" list name them, likeliest front end first, and the workspace root
// above a package. Nothing here fails: what cannot be read contributes nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::preview {

std::vector<std::string> package_json_workspaces(std::string_view folder);
std::vector<std::string> pnpm_workspace_packages(std::string_view folder);
std::vector<std::string> workspace_globs(std::string_view folder);

// Cut at the first " #", trimmed, every leading and trailing quote stripped, trimmed again.
std::string clean_yaml_item(std::string_view text);
bool name_matches_glob(std::string_view name, std::string_view segment);
std::vector<std::string> dir_with_descendants(std::string_view folder, int depth);
std::vector<std::string> expand_workspace_glob(std::string_view root, std::string_view glob);

std::vector<std::string> workspace_packages(std::string_view root);
std::optional<std::string> workspace_root(std::string_view folder);

}
