#pragma once

// The web origins that a project's environment example file (`.env.example` and the like) names:
// each `KEY=http(s)://host[:port]/...` line gives the key and the scheme with the host. It only
// reads the text it is given.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostley::hygiene {

struct EnvOrigin {
    std::string key;
    std::string origin; // "<scheme>://<host>", a port kept with the host
    bool operator==(EnvOrigin const&) const = default;
};

// In line order, each (key, origin) pair once.
std::vector<EnvOrigin> env_example_origins(std::string_view text);

}
