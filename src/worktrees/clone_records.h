#pragma once

// The payload of the `clone-progress` event: a generic object on the page's side, so its keys are
// declared in ascending order.

#include "json/record.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ostley::worktrees {

struct CloneProgressEvent {
    std::uint8_t overall { 0 };
    std::uint8_t pct { 0 };
    std::string phase;
    std::string url; // the URL exactly as the clone was started with it
};

}

template<> struct ostley::json::Describe<ostley::worktrees::CloneProgressEvent> {
    using E = ostley::worktrees::CloneProgressEvent;
    static constexpr std::string_view name = "CloneProgressEvent";
    static constexpr auto fields = std::tuple {
        field("overall", &E::overall),
        field("pct", &E::pct),
        field("phase", &E::phase),
        field("url", &E::url),
    };
};
