#include "tools/node_discovery.h"

#include "tools/search_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace ostley::tools {

namespace {

    constexpr std::string_view node_missing_text
        = "Node.js not found. Install Node.js 20+ from https://nodejs.org/en/download, then restart Vemra Ostley.";

    char ascii_lower(char c)
    {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }

    std::vector<std::string> node_file_names(NodeProbes const& probes)
    {
        if (probes.style == PathStyle::Posix)
            return { "node" };
        auto extensions = probes.env("PATHEXT").value_or(".COM;.EXE;.BAT;.CMD");
        std::vector<std::string> names;
        size_t start = 0;
        while (start <= extensions.size()) {
            auto end = extensions.find(';', start);
            auto piece = extensions.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!piece.empty()) {
                std::string name = "node";
                for (char c : piece)
                    name += ascii_lower(c);
                names.push_back(std::move(name));
            }
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        return names;
    }

    std::optional<std::string> under(std::optional<std::string> const& folder, std::string_view sub, PathStyle style)
    {
        if (!folder)
            return std::nullopt;
        return join_folder(*folder, sub, style);
    }

    // The newest `v<version>` folder of a version manager that holds node at `relative`.
    std::optional<std::string> newest_version_folder(
        std::string_view home, std::string_view relative, NodeProbes const& probes)
    {
        auto name = newest_version_name(probes.list_names(home), [&](std::string_view name) {
            return probes.is_file(join_folder(join_folder(home, name, probes.style), relative, probes.style));
        });
        if (!name)
            return std::nullopt;
        return join_folder(home, *name, probes.style);
    }

    std::vector<std::string> windows_node_folders(NodeProbes const& probes)
    {
        auto const& env = probes.env;
        auto const style = PathStyle::Windows;
        std::optional<std::string> nvm_home = env("NVM_HOME");
        if (!nvm_home)
            nvm_home = under(env("APPDATA"), "nvm", style);
        std::optional<std::string> newest_nvm;
        if (nvm_home)
            newest_nvm = newest_version_folder(*nvm_home, "node.exe", probes);
        std::vector<std::optional<std::string>> candidates {
            under(env("ProgramFiles"), "nodejs", style),
            under(env("ProgramW6432"), "nodejs", style),
            under(env("ProgramFiles(x86)"), "nodejs", style),
            "C:\\Program Files\\nodejs",
            under(env("LOCALAPPDATA"), "Programs\\nodejs", style),
            env("NVM_SYMLINK"),
            "C:\\nvm4w\\nodejs",
            newest_nvm,
            under(env("LOCALAPPDATA"), "Volta\\bin", style),
            under(env("ProgramFiles"), "Volta", style),
            under(env("FNM_DIR"), "aliases\\default", style),
            under(env("APPDATA"), "fnm\\aliases\\default", style),
            under(env("LOCALAPPDATA"), "fnm\\aliases\\default", style),
            under(env("SCOOP"), "shims", style),
            under(env("USERPROFILE"), "scoop\\shims", style),
            under(env("SCOOP_GLOBAL"), "shims", style),
            under(env("ProgramData"), "scoop\\shims", style),
        };
        std::vector<std::string> folders;
        for (auto& candidate : candidates) {
            if (candidate)
                folders.push_back(std::move(*candidate));
        }
        return folders;
    }

    // The folders where nvm, Volta and fnm keep node on this system, then the system's own folders.
    std::vector<std::string> posix_node_folders(NodeProbes const& probes)
    {
        auto const& env = probes.env;
        auto const style = PathStyle::Posix;
        auto home = env("HOME");
        std::vector<std::optional<std::string>> candidates;
        auto nvm_dir = env("NVM_DIR");
        if (!nvm_dir)
            nvm_dir = under(home, ".nvm", style);
        if (nvm_dir) {
            auto versions = join_folder(*nvm_dir, "versions/node", style);
            candidates.push_back(under(newest_version_folder(versions, "bin/node", probes), "bin", style));
        }
        auto volta = env("VOLTA_HOME");
        candidates.push_back(volta ? under(volta, "bin", style) : under(home, ".volta/bin", style));
        candidates.push_back(under(env("FNM_DIR"), "aliases/default/bin", style));
        auto data_home = env("XDG_DATA_HOME");
        if (!data_home)
            data_home = under(home, ".local/share", style);
        candidates.push_back(under(data_home, "fnm/aliases/default/bin", style));
        candidates.push_back(under(home, ".fnm/aliases/default/bin", style));
        candidates.push_back("/usr/local/bin");
        candidates.push_back("/usr/bin");
        std::vector<std::string> folders;
        for (auto& candidate : candidates) {
            if (candidate)
                folders.push_back(std::move(*candidate));
        }
        return folders;
    }

    std::optional<std::string> node_on_search_path(std::string_view search_path, NodeProbes const& probes)
    {
        auto names = node_file_names(probes);
        for (auto const& entry : usable_entries(search_path, probes.style)) {
            for (auto const& name : names) {
                auto candidate = join_folder(entry, name, probes.style);
                if (probes.is_file(candidate))
                    return candidate;
            }
        }
        return std::nullopt;
    }

    bool version_less(std::vector<std::uint32_t> const& a, std::string_view a_name, std::vector<std::uint32_t> const& b,
        std::string_view b_name)
    {
        if (a != b)
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
        return a_name < b_name;
    }

}

NodeProbes default_node_probes()
{
    NodeProbes probes;
    probes.env = [](std::string_view name) { return env_or_registry_value(name); };
    probes.is_file = host_path_style == PathStyle::Windows ? FileTest(path_is_file) : FileTest(is_executable_file);
    probes.list_names = folder_names;
    probes.style = host_path_style;
    return probes;
}

Result<NodeLocation> find_node(std::string_view search_path, NodeProbes const& probes)
{
    auto node = node_on_search_path(search_path, probes);
    if (!node) {
        auto folders = probes.style == PathStyle::Windows ? windows_node_folders(probes) : posix_node_folders(probes);
        auto name = probes.style == PathStyle::Windows ? "node.exe" : "node";
        for (auto const& folder : folders) {
            auto candidate = join_folder(folder, name, probes.style);
            if (probes.is_file(candidate)) {
                node = std::move(candidate);
                break;
            }
        }
    }
    if (!node)
        return fail(std::string(node_missing_text));
    auto separator = probes.style == PathStyle::Windows ? std::string_view("\\/") : std::string_view("/");
    auto at = node->find_last_of(separator);
    std::string folder = at == std::string::npos ? std::string() : node->substr(0, at);
    auto path = merge_search_paths(search_path, folder, search_path_separator(probes.style));
    return NodeLocation { std::move(*node), std::move(path) };
}

Result<NodeLocation> find_node(std::string_view search_path)
{
    return find_node(search_path, default_node_probes());
}

std::optional<std::string> env_or_registry_value(
    std::string_view name, RegistryRead const& registry, EnvLookup const& env)
{
    if (auto value = env(name))
        return value;
    for (auto scope : { RegistryScope::User, RegistryScope::Machine }) {
        if (auto value = registry(scope, name))
            return expand_env_refs(*value, env);
    }
    return std::nullopt;
}

std::optional<std::string> env_or_registry_value(std::string_view name)
{
    return env_or_registry_value(name, registry_env_value, env_var_nonempty);
}

std::optional<std::string> newest_version_name(
    std::vector<std::string> const& names, std::function<bool(std::string_view name)> const& has_node)
{
    std::optional<std::string> best;
    std::vector<std::uint32_t> best_numbers;
    for (auto const& name : names) {
        if (!name.starts_with('v'))
            continue;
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

bool skip_build_dirs(std::string_view path)
{
    std::string text(path);
    struct stat info { };
    if (::stat(text.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    std::string_view trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.remove_suffix(1);
    auto at = trimmed.rfind('/');
    auto name = at == std::string_view::npos ? trimmed : trimmed.substr(at + 1);
    if (name.empty() || name == "." || name == ".." || name == "/")
        return true;
    if (name.starts_with('.'))
        return false;
    static constexpr std::string_view skipped[]
        = { "out", "tmp", "dist", "build", "target", "vendor", "coverage", "node_modules" };
    return std::find(std::begin(skipped), std::end(skipped), name) == std::end(skipped);
}

std::vector<std::string> folder_names(std::string_view folder)
{
    std::vector<std::string> names;
    std::string text(folder);
    DIR* directory = ::opendir(text.c_str());
    if (!directory)
        return names;
    while (auto* entry = ::readdir(directory)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(directory);
    return names;
}

std::vector<std::string> read_dir_sorted(std::string_view folder)
{
    std::vector<std::string> kept;
    for (auto const& name : folder_names(folder)) {
        auto path = join_folder(folder, name, PathStyle::Posix);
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
        struct stat info { };
        auto path = join_folder(join_folder(root, name, PathStyle::Posix), "bin/python", PathStyle::Posix);
        if (::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
            return name + "/bin/python";
    }
    return "python3";
}

}
