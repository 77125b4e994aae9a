#pragma once

// A desktop app to launch for preview, argument `req` of `launch_desktop_app`. Read only.

#include "json/record.h"

#include <optional>
#include <string>
#include <vector>

namespace ostley::preview {

struct LaunchReq {
    std::string key; // the app's registration key: the task's folder
    std::string workspace; // the task folder the app belongs to
    std::vector<std::string> argv;
    std::optional<std::string> cwd;
};

}

template<> struct ostley::json::Describe<ostley::preview::LaunchReq> {
    using L = ostley::preview::LaunchReq;
    static constexpr std::string_view name = "LaunchReq";
    static constexpr auto fields = std::tuple {
        field("key", &L::key),
        field("workspace", &L::workspace),
        field("argv", &L::argv),
        field("cwd", &L::cwd),
    };
};
