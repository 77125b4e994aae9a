#pragma once

// The merge facts of a task (`task_merge_info`), which its merge action sends back so that a merge
// is refused when the copy or the project moved since the user looked.

#include "json/record.h"

#include <cstdint>
#include <string>

namespace ostley::worktrees {

struct MergeInfo {
    std::uint64_t revision { 0 };
    std::string head; // HEAD of the task's copy
    std::string base; // HEAD of the project folder
};

}

template<> struct ostley::json::Describe<ostley::worktrees::MergeInfo> {
    using M = ostley::worktrees::MergeInfo;
    static constexpr std::string_view name = "MergeInfo";
    static constexpr auto fields = std::tuple { field("revision", &M::revision), field("head", &M::head), field("base", &M::base) };
};
