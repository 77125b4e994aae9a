#pragma once

// The files of the agent's flows as `flow_events_read` hands them to the page: raw texts, which the
// page parses itself.

#include "json/record.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::orchestration {

struct FlowFiles {
    std::vector<std::string> ids; // the listed flows, or the one flow read
    std::optional<std::string> events; // `events.jsonl`; none in listing mode
    std::optional<std::string> plan_progress; // `plan-progress.json`, none when absent
    std::optional<std::string> decisions; // `decisions.jsonl`, none when absent
};

}

namespace ostley::json {

template<> struct Describe<orchestration::FlowFiles> {
    using R = orchestration::FlowFiles;
    static constexpr std::string_view name = "FlowFiles";
    static constexpr auto fields = std::tuple {
        field("ids", &R::ids),
        field("events", &R::events),
        field("plan_progress", &R::plan_progress),
        field("decisions", &R::decisions),
    };
};

}
