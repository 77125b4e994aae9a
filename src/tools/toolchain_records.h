#pragma once

// The state of one tool a project needs, as `toolchain_check` reports it. It reaches the page as a
// generic value, so its keys come out sorted ("blocked_by" first, "status" last), not in the order
// declared here.

#include "json/record.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::tools {

struct ToolStatus {
    std::string name;
    std::string required; // "any" when no version is required
    std::optional<std::string> installed; // none when the tool is not found
    std::string status; // "ok", "missing" or "wrong_version"
    std::string explain;
    std::vector<std::vector<std::string>> fix; // each command as its list of words
    std::optional<std::string> blocked_by;
};

json::Value tool_status_value(ToolStatus const& status);

}

namespace ostley::json {

template<>
struct Describe<tools::ToolStatus> {
    using R = tools::ToolStatus;
    static constexpr std::string_view name = "ToolStatus";
    static constexpr auto fields = std::tuple {
        field("name", &R::name),
        field("required", &R::required),
        field("installed", &R::installed),
        field("status", &R::status),
        field("explain", &R::explain),
        field("fix", &R::fix),
        field("blocked_by", &R::blocked_by),
    };
};

}
