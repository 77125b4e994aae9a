/*
 * Holds three strings and the description that maps each one to the JSON field of the same name.
 */
#pragma once

// What `shell_app_info` answers: the application's name, version and identifier.

#include "json/record.h"

#include <string>

namespace ostley::shell {

struct AppInfo {
    std::string name;
    std::string version;
    std::string identifier;
};

}

// A member added to AppInfo needs its own entry in `fields` to be described here.
template<> struct ostley::json::Describe<ostley::shell::AppInfo> {
    using F = ostley::shell::AppInfo;
    static constexpr std::string_view name = "AppInfo";
    static constexpr auto fields
        = std::tuple { field("name", &F::name), field("version", &F::version), field("identifier", &F::identifier) };
};
