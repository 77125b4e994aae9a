#pragma once

// The options of a deploy, argument `opts` of `deploy_run`. Read only.

#include "json/record.h"

#include <optional>
#include <string>

namespace ostley::actions {

struct RunArgs {
    std::optional<std::string> target; // after --target
    bool prod { false }; // --prod
    std::optional<std::string> project; // after --project
    std::optional<std::string> scope; // after --scope
    std::optional<std::string> region; // after --region
};

}

template<> struct ostley::json::Describe<ostley::actions::RunArgs> {
    using R = ostley::actions::RunArgs;
    static constexpr std::string_view name = "RunArgs";
    static constexpr auto fields = std::tuple {
        field("target", &R::target),
        field("prod", &R::prod),
        field("project", &R::project),
        field("scope", &R::scope),
        field("region", &R::region),
    };
};
