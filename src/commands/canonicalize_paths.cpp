#include "commands/canonicalize_paths.h"

#include <cstdlib>
#include <glib.h>
#include <memory>

namespace ostley::commands {

std::string strip_verbatim_prefix(std::string path)
{
    constexpr std::string_view unc = "\\\\?\\UNC\\";
    constexpr std::string_view verbatim = "\\\\?\\";
    if (path.starts_with(unc))
        return "\\\\" + path.substr(unc.size());
    if (path.size() >= 6 && path.starts_with(verbatim) && g_ascii_isalpha(path[4]) && path[5] == ':')
        return path.substr(4);
    return path;
}

std::vector<std::optional<std::string>> canonicalize_paths(std::vector<std::string> const& paths)
{
    std::vector<std::optional<std::string>> out;
    out.reserve(paths.size());
    for (auto const& path : paths) {
        std::unique_ptr<char, decltype(&free)> resolved(path.empty() ? nullptr : realpath(path.c_str(), nullptr), &free);
        if (!resolved || !g_utf8_validate(resolved.get(), -1, nullptr)) {
            out.emplace_back(std::nullopt);
            continue;
        }
        out.emplace_back(strip_verbatim_prefix(resolved.get()));
    }
    return out;
}

}
