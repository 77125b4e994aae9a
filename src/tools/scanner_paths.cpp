/*
 * Extends a search path with the user's own tool folders, read from the environment at each call,
 * so a folder made since the last call is picked up. The given text stays as it is, and additions
 * go to the end, where earlier entries win.
 */
#include "tools/scanner_paths.h"

#include "platform/folder.h"
#include <cstdlib>

namespace ostley::tools {

std::vector<std::filesystem::path> user_tool_dirs()
{
    std::vector<std::filesystem::path> folders;
    if (char const* home = std::getenv("HOME"); home && *home)
        folders.push_back(std::filesystem::path(home) / ".local" / "bin");
    if (char const* pipx = std::getenv("PIPX_BIN_DIR"); pipx && *pipx)
        folders.emplace_back(pipx);
    return folders;
}

std::string path_with_user_tool_dirs(std::string_view search_path)
{
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (start <= search_path.size()) {
        auto end = search_path.find(':', start);
        if (end == std::string_view::npos)
            end = search_path.size();
        entries.emplace_back(search_path.substr(start, end - start));
        start = end + 1;
    }
    if (search_path.empty())
        entries.clear();
    std::string joined(search_path);
    for (auto const& folder : user_tool_dirs()) {
        if (!platform::is_folder(folder))
            continue;
        bool listed = false;
        // Compared in normal form, so "/home/u/.local/./bin" counts as "/home/u/.local/bin".
        for (auto const& entry : entries)
            listed = listed || std::filesystem::path(entry).lexically_normal() == folder.lexically_normal();
        if (listed)
            continue;
        // Keeps a PIPX_BIN_DIR equal to the first folder from being added twice.
        entries.push_back(folder.string());
        // No separator goes before the first entry, since an empty PATH entry means the current
        // folder.
        if (!joined.empty())
            joined += ':';
        joined += folder.string();
    }
    return joined;
}

}
