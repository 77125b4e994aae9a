#pragma once

// One line of a tool install or repair, as the events "scanner-install-output" and
// "toolchain-fix-output" carry it to the page.

#include "json/record.h"

#include <string>
#include <string_view>

namespace ostley::tools {

struct ToolOutputEvent {
    std::string tool; // the scanner or catalogue tool being installed
    std::string line; // one output line, without its line ending
};

}

namespace ostley::json {

template<> struct Describe<tools::ToolOutputEvent> {
    using R = tools::ToolOutputEvent;
    static constexpr std::string_view name = "ToolOutputEvent";
    static constexpr auto fields = std::tuple { field("tool", &R::tool), field("line", &R::line) };
};

}
