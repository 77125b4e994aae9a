#include "hygiene/env_origins.h"

#include "worktrees/git_text.h"

#include <algorithm>

namespace ostley::hygiene {

std::vector<EnvOrigin> env_example_origins(std::string_view text)
{
    std::vector<EnvOrigin> origins;
    while (true) {
        auto cut = text.find('\n');
        auto line = worktrees::trim_white_space(text.substr(0, cut));
        if (line.starts_with("export "))
            line.remove_prefix(7);
        auto equals = line.find('=');
        if (!line.starts_with('#') && equals != std::string_view::npos) {
            auto key = worktrees::trim_white_space(line.substr(0, equals));
            auto value = worktrees::trim_white_space(line.substr(equals + 1));
            auto quote = [](char c) { return c == '"' || c == '\''; };
            while (!value.empty() && quote(value.front()))
                value.remove_prefix(1);
            while (!value.empty() && quote(value.back()))
                value.remove_suffix(1);
            auto separator = value.find("://");
            if (separator != std::string_view::npos) {
                auto scheme = value.substr(0, separator);
                auto rest = value.substr(separator + 3);
                auto host = rest.substr(0, rest.find_first_of("#/?"));
                if ((scheme == "http" || scheme == "https") && !host.empty()) {
                    EnvOrigin origin { std::string(key), std::string(scheme) + "://" + std::string(host) };
                    if (std::ranges::find(origins, origin) == origins.end())
                        origins.push_back(std::move(origin));
                }
            }
        }
        if (cut == std::string_view::npos)
            break;
        text.remove_prefix(cut + 1);
    }
    return origins;
}

}
