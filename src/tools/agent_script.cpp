/*
 * Finds the agent script and prepares the environment for running it with Node. agent_bundle_path
 * tries a fixed series of places and returns the first that holds a file. node_command looks for
 * Node along the PATH of the given variables and puts the resulting PATH back, and env_entries
 * turns such a list into NAME=value strings with one entry per name.
 */
#include "tools/agent_script.h"

#include "platform/folder.h"
#include "base/utf8.h"
#include "platform/known_folders.h"
#include "tools/node_discovery.h"
#include "tools/search_path.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

namespace ostley::tools {

namespace {

    constexpr std::string_view bundle_name = "nestrel-agent.mjs";
    constexpr std::string_view bundle_missing
        = "Ostley can't find its coding agent (nestrel-agent.mjs), so tasks can't run. To fix it: Reinstall Vemra Ostley "
          "with your package manager, or run `nestrelctl update` in a terminal, then restart Ostley. "
          "Developers: set OSTLEY_AGENT_BUNDLE to the full path of nestrel-agent.mjs.";

    bool is_file_at(std::filesystem::path const& path)
    {
        return platform::is_file(path);
    }

}

Result<std::filesystem::path> agent_bundle_path(std::optional<std::filesystem::path> const& resource_folder)
{
    return agent_bundle_path(resource_folder, platform::executable_path());
}

Result<std::filesystem::path> agent_bundle_path(
    std::optional<std::filesystem::path> const& resource_folder, std::optional<std::filesystem::path> const& executable)
{
    std::optional<std::string> named;
    // A value that is not UTF-8 is treated as if the variable were not set.
    if (char const* value = std::getenv("OSTLEY_AGENT_BUNDLE"); value && is_utf8(value))
        named = value;
    // A named path without a file does not end the search. The places below are still tried, and
    // the bad path is reported only if they all fail.
    if (named && !named->empty() && is_file_at(*named))
        return std::filesystem::path(*named);
    if (resource_folder && is_file_at(*resource_folder / bundle_name))
        return *resource_folder / bundle_name;
    // A build or an unpacked release keeps the script beside the program; the folders around the
    // working folder stay out of the search.
    if (executable && executable->has_parent_path()) {
        auto folder = executable->parent_path();
        // Looks at no more than eight folders, starting with the program's own. For
        // /opt/app/bin/prog these are the `scripts` folders in /opt/app/bin, /opt/app, /opt and /.
        for (int level = 0; level < 8 && !folder.empty(); ++level) {
            auto candidate = folder / "scripts" / bundle_name;
            if (is_file_at(candidate))
                return candidate;
            // The root is its own parent, so without this check the remaining rounds would test it
            // again.
            if (folder == folder.parent_path())
                break;
            folder = folder.parent_path();
        }
    }
    if (auto home = platform::home_folder(); home && is_file_at(*home / ".nestrel" / "agent" / bundle_name))
        return *home / ".nestrel" / "agent" / bundle_name;
    if (!named || named->empty())
        return fail(std::string(bundle_missing));
    return fail(fmt::format("OSTLEY_AGENT_BUNDLE is set to {}, but there is no file there. Fix the path or unset it. {}", *named, bundle_missing));
}

std::string build_command(std::string_view first, std::string_view second, char separator)
{
    // The order of the two lists is passed on unchanged, so callers decide which one comes first.
    return merge_search_paths(first, second, separator);
}

Result<std::pair<std::string, EnvList>> node_command(EnvList env)
{
    std::optional<std::string> path;
    if (auto it = std::ranges::find_if(env, [](auto const& pair) { return pair.first == "PATH"; }); it != env.end()) {
        // The value is moved out before the erase, which would destroy it. Without a PATH entry
        // the search gets an empty string.
        path = std::move(it->second);
        env.erase(it);
    }
    // If no Node is found, the error goes straight back to the caller and no environment is
    // returned.
    auto node = TRY(find_node(path.value_or(std::string {})));
    // Placed last on purpose: should the list hold a second PATH entry, env_entries lets the later
    // value win.
    env.emplace_back("PATH", node.path);
    return std::pair { std::move(node.node), std::move(env) };
}

std::vector<std::string> env_entries(EnvList const& env)
{
    EnvList merged;
    for (auto const& [name, value] : env) {
        auto it = std::ranges::find_if(merged, [&](auto const& pair) { return pair.first == name; });
        if (it != merged.end())
            it->second = value;
        else
            merged.emplace_back(name, value);
    }
    std::vector<std::string> entries;
    entries.reserve(merged.size());
    for (auto const& [name, value] : merged)
        entries.push_back(fmt::format("{}={}", name, value));
    return entries;
}

}
