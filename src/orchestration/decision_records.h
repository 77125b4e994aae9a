#pragma once

// What `session_decisions` answers: the chosen session's or flow's decisions, as they were stored.

#include "json/record.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::orchestration {

struct SessionDecisions {
    std::vector<json::Value> entries; // at most the first 2,000, unchanged (their keys come out sorted)
    std::optional<std::string> session; // the chosen session id or flow id; none when nothing was chosen
};

}

namespace ostley::json {

template<> struct Describe<orchestration::SessionDecisions> {
    using R = orchestration::SessionDecisions;
    static constexpr std::string_view name = "SessionDecisions";
    static constexpr auto fields = std::tuple { field("entries", &R::entries), field("session", &R::session) };
};

}
