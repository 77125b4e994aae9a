/*
 * Resolves each path on its own through the platform layer and rewrites Windows verbatim results
 * to their ordinary form, so one failure costs only its own item.
 */
#include "commands/canonicalize_paths.h"

#include "base/utf8.h"
#include "platform/folder.h"

namespace ostley::commands {

std::string strip_verbatim_prefix(std::string path)
{
    constexpr std::string_view unc = "\\\\?\\UNC\\";
    constexpr std::string_view verbatim = "\\\\?\\";
    if (path.starts_with(unc))
        return "\\\\" + path.substr(unc.size());
    // The size test comes first because it keeps path[4] and path[5] in range; `\\?\C:` is the
    // shortest text that passes.
    bool drive_letter = path.size() >= 6 && ((path[4] >= 'a' && path[4] <= 'z') || (path[4] >= 'A' && path[4] <= 'Z'));
    if (drive_letter && path.starts_with(verbatim) && path[5] == ':')
        return path.substr(4);
    return path;
}

std::vector<std::optional<std::string>> canonicalize_paths(std::vector<std::string> const& paths)
{
    std::vector<std::optional<std::string>> out;
    out.reserve(paths.size());
    for (auto const& path : paths) {
        std::optional<std::string> resolved;
        if (!path.empty()) {
            if (auto real = platform::real_path(path))
                resolved = real->string();
        }
        // A failed path still takes its slot, so out[i] answers paths[i].
        if (!resolved || !is_utf8(*resolved)) {
            out.emplace_back(std::nullopt);
            continue;
        }
        out.emplace_back(strip_verbatim_prefix(*resolved));
    }
    return out;
}

}
