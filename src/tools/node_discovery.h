#pragma once

#include "base/result.h"
#include "tools/probes.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::tools {

struct NodeLocation {
    std::string node; // the node executable, a full path
    std::string path; // the search path given, with node's folder merged in at the end
};

// What the node search consults. `env` answers environment values; `list_names` gives the names in a
// folder (nothing when it cannot be listed).
struct NodeProbes {
    EnvLookup env;
    FileTest is_file;
    FolderNames list_names;
};

NodeProbes default_node_probes();

// Node on the search path, then in the folders of the common version managers and the system's own.
Result<NodeLocation> find_node(std::string_view search_path, NodeProbes const& probes);
Result<NodeLocation> find_node(std::string_view search_path);

// Of names such as v20.11.1, the newest one that `has_node` accepts.
std::optional<std::string> newest_version_name(
    std::vector<std::string> const& names, std::function<bool(std::string_view name)> const& has_node);

// True for a folder a project walk may enter: not hidden and not a build or dependency folder.
bool skip_build_dirs(std::string_view path);

// The full paths of a folder's sub-folders that `skip_build_dirs` accepts, sorted by path.
std::vector<std::string> read_dir_sorted(std::string_view folder);

// `.venv/bin/python` or `venv/bin/python` when the project has one, else "python3".
std::string venv_python(std::string_view root);

// The names in a folder, unsorted; empty when it cannot be listed.
std::vector<std::string> folder_names(std::string_view folder);

}
