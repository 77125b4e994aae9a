#pragma once

// The parallel runs of a folder as `par_runs_read` answers the page. A run's state file reaches the
// page as one string, never parsed or embedded: the page parses it itself.

#include "json/record.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::orchestration {

struct AgentRun {
    std::string id; // also the name of its folder under `.nestrel/runs`
    std::optional<std::string> state; // the whole text of `state.json`, none without that file
    bool resumable { false };
    bool resume_in_terminal { false };
};

struct AgentRunList {
    std::vector<AgentRun> runs;
};

}

namespace ostley::json {

template<> struct Describe<orchestration::AgentRun> {
    using R = orchestration::AgentRun;
    static constexpr std::string_view name = "AgentRun";
    static constexpr auto fields = std::tuple {
        field("id", &R::id),
        field("state", &R::state),
        field("resumable", &R::resumable),
        field("resume_in_terminal", &R::resume_in_terminal),
    };
};

template<> struct Describe<orchestration::AgentRunList> {
    using R = orchestration::AgentRunList;
    static constexpr std::string_view name = "AgentRunList";
    static constexpr auto fields = std::tuple { field("runs", &R::runs) };
};

}
