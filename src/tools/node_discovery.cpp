/*
 * Locates Node.js, and also holds the folder helpers for walking a project and choosing its
 * Python. find_node takes a hit on the search path first and builds the list of version manager
 * folders only when there is none; for nvm, newest_version_name chooses among the installed
 * versions. The node search reaches the system only through NodeProbes. The project walk and
 * venv_python ask the platform directly.
 */
#include "tools/node_discovery.h"

#include "platform/folder.h"
#include "tools/search_path.h"


#include <algorithm>

namespace ostley::tools {

namespace {

    constexpr std::string_view node_missing_text
        = "Node.js not found. Install Node.js 20+ from https://nodejs.org/en/download, then restart Vemra Ostley.";

    // A missing base folder stays missing, so an unset HOME never turns into a relative path such
    // as ".nvm".
    std::optional<std::string> under(std::optional<std::string> const& folder, std::string_view sub)
    {
        if (!folder)
            return std::nullopt;
        return join_folder(*folder, sub);
    }

    // The newest `v<version>` folder of a version manager that holds node at `relative`.
    std::optional<std::string> newest_version_folder(
        std::string_view home, std::string_view relative, NodeProbes const& probes)
    {
        // Testing for node inside each version lets an older complete install win over a newer
        // folder that holds no node.
        auto name = newest_version_name(probes.list_names(home), [&](std::string_view name) {
            return probes.is_file(join_folder(join_folder(home, name), relative));
        });
        if (!name)
            return std::nullopt;
        return join_folder(home, *name);
    }

    // The folders where nvm, Volta and fnm keep node on this system, then the system's own folders.
    std::vector<std::string> node_folders(NodeProbes const& probes)
    {
        auto const& env = probes.env;
        auto home = env("HOME");
        std::vector<std::optional<std::string>> candidates;
        auto nvm_dir = env("NVM_DIR");
        // The default applies only when NVM_DIR is unset; a set NVM_DIR without a usable version
        // does not lead back to ~/.nvm.
        if (!nvm_dir)
            nvm_dir = under(home, ".nvm");
        if (nvm_dir) {
            auto versions = join_folder(*nvm_dir, "versions/node");
            candidates.push_back(under(newest_version_folder(versions, "bin/node", probes), "bin"));
        }
        auto volta = env("VOLTA_HOME");
        candidates.push_back(volta ? under(volta, "bin") : under(home, ".volta/bin"));
        // Unlike nvm and Volta, fnm gets several candidates: FNM_DIR does not rule out the data
        // folder or ~/.fnm.
        candidates.push_back(under(env("FNM_DIR"), "aliases/default/bin"));
        auto data_home = env("XDG_DATA_HOME");
        if (!data_home)
            data_home = under(home, ".local/share");
        candidates.push_back(under(data_home, "fnm/aliases/default/bin"));
        candidates.push_back(under(home, ".fnm/aliases/default/bin"));
        candidates.push_back("/usr/local/bin");
        candidates.push_back("/usr/bin");
        std::vector<std::string> folders;
        // The order is the priority, since find_node stops at the first folder that holds node.
        // Candidates whose variables were unset drop out here.
        for (auto& candidate : candidates) {
            if (candidate)
                folders.push_back(std::move(*candidate));
        }
        return folders;
    }

    bool version_less(std::vector<std::uint32_t> const& a, std::string_view a_name, std::vector<std::uint32_t> const& b,
        std::string_view b_name)
    {
        // Numbers are compared as numbers: v9.11.0 is older than v20.1.0 because 9 < 20, although
        // as text "v20" sorts before "v9". Equal numbers fall back to the name, which keeps the
        // result independent of the listing order.
        if (a != b)
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
        return a_name < b_name;
    }

}

NodeProbes default_node_probes()
{
    NodeProbes probes;
    probes.env = env_var_nonempty;
    probes.is_file = is_executable_file;
    probes.list_names = folder_names;
    return probes;
}

Result<NodeLocation> find_node(std::string_view search_path, NodeProbes const& probes)
{
    auto node = find_program_on_path("node", search_path, probes.is_file);
    if (!node) {
        for (auto const& folder : node_folders(probes)) {
            auto candidate = join_folder(folder, "node");
            if (probes.is_file(candidate)) {
                node = std::move(candidate);
                break;
            }
        }
    }
    if (!node)
        return fail(std::string(node_missing_text));
    auto at = node->rfind('/');
    std::string folder = at == std::string::npos ? std::string() : node->substr(0, at);
    // Done even when node was already on the search path. Node's folder goes last so that its
    // other programs do not take precedence over those in the folders already listed.
    auto path = merge_search_paths(search_path, folder);
    return NodeLocation { std::move(*node), std::move(path) };
}

Result<NodeLocation> find_node(std::string_view search_path)
{
    return find_node(search_path, default_node_probes());
}

std::optional<std::string> newest_version_name(
    std::vector<std::string> const& names, std::function<bool(std::string_view name)> const& has_node)
{
    std::optional<std::string> best;
    std::vector<std::uint32_t> best_numbers;
    for (auto const& name : names) {
        if (!name.starts_with('v'))
            continue;
        // Names that do not parse are dropped before has_node is asked, which saves a look at the
        // disk.
        auto numbers = dotted_numbers(std::string_view(name).substr(1), '.');
        if (!numbers || !has_node(name))
            continue;
        if (!best || version_less(best_numbers, *best, *numbers, name)) {
            best = name;
            best_numbers = std::move(*numbers);
        }
    }
    return best;
}

// The result reads opposite to the name: true means the folder is kept, false that it is passed
// over.
bool skip_build_dirs(std::string_view path)
{
    if (!platform::is_folder(std::string(path)))
        return false;
    std::string_view trimmed = path;
    // The size limit keeps "/" from shrinking to nothing.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.remove_suffix(1);
    auto at = trimmed.rfind('/');
    auto name = at == std::string_view::npos ? trimmed : trimmed.substr(at + 1);
    // Must precede the hidden-folder test, which would otherwise refuse "." and ".." as walk
    // roots. For "/" the name is empty here.
    if (name.empty() || name == "." || name == ".." || name == "/")
        return true;
    if (name.starts_with('.'))
        return false;
    static constexpr std::string_view skipped[]
        = { "out", "tmp", "dist", "build", "target", "vendor", "coverage", "node_modules" };
    // Whole names are compared, case included: "build" is refused, "builds" and "Build" are
    // entered.
    return std::find(std::begin(skipped), std::end(skipped), name) == std::end(skipped);
}

std::vector<std::string> folder_names(std::string_view folder)
{
    std::vector<std::string> names;
    auto listing = platform::Folder::open(std::string(folder));
    if (!listing)
        return names;
    // Opening and listing can each fail, and both give an empty result, so a caller cannot tell an
    // unreadable folder from an empty one.
    for (auto& entry : listing->list().value_or(std::vector<platform::FolderEntry> {}))
        names.push_back(std::move(entry.name));
    return names;
}

std::vector<std::string> read_dir_sorted(std::string_view folder)
{
    std::vector<std::string> kept;
    for (auto const& name : folder_names(folder)) {
        auto path = join_folder(folder, name);
        if (skip_build_dirs(path))
            kept.push_back(std::move(path));
    }
    // Every entry shares the folder's prefix, so comparing bytes orders them component by component.
    std::stable_sort(kept.begin(), kept.end());
    return kept;
}

std::string venv_python(std::string_view root)
{
    for (std::string name : { ".venv", "venv" }) {
        auto path = join_folder(join_folder(root, name), "bin/python");
        // The test uses the path under root, but the answer is relative, so the command has to run
        // with root as its working folder. Whatever exists there and is not a folder counts;
        // execute permission is not looked at.
        if (auto status = platform::path_status(path); status && status->kind != platform::EntryKind::Folder)
            return name + "/bin/python";
    }
    return "python3";
}

}
