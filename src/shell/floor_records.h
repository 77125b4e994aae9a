#pragma once

// The version-floor cache, ~/.nestrel/ostley/floor.json.

#include "json/record.h"

#include <cstdint>
#include <string>

namespace ostley::shell {

struct FloorCache {
    std::uint64_t last_check { 0 }; // seconds since 1970 of the last verified manifest
    std::string floor; // the minimum supported version it named
};

}

template<> struct ostley::json::Describe<ostley::shell::FloorCache> {
    using F = ostley::shell::FloorCache;
    static constexpr std::string_view name = "FloorCache";
    static constexpr auto fields = std::tuple { field("last_check", &F::last_check), field("floor", &F::floor) };
};
