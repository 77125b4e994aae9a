#pragma once

// What a task's agent touched. It is kept flattened in the task's entry of tasks.json and in the
// task lists the page receives.

#include "json/record.h"

#include <string>
#include <utility>
#include <vector>

namespace ostley::sessions {

struct Provenance {
    std::vector<std::string> touched;
    std::string session;
    // Write-tool calls whose result has not arrived yet, as (tool-call id, path): in memory only, never
    // written and left empty by a reader.
    std::vector<std::pair<std::string, std::string>> pending_writes;
};

}

template<> struct ostley::json::Describe<ostley::sessions::Provenance> {
    using P = ostley::sessions::Provenance;
    static constexpr std::string_view name = "Provenance";
    static constexpr auto fields = std::tuple {
        field("touched", &P::touched, { .missing = Missing::Default }),
        field("session", &P::session, { .missing = Missing::Default }),
    };
};
