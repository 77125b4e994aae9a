#pragma once

// A task window's place and size, as the task's record in tasks.json keeps it so that the window
// opens again where it was at the next start.

#include "json/record.h"

#include <cstdint>
#include <string>

namespace ostley::shell {

struct WindowDesc {
    std::string label;
    std::int32_t x { 0 };
    std::int32_t y { 0 };
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
};

}

template<> struct ostley::json::Describe<ostley::shell::WindowDesc> {
    using W = ostley::shell::WindowDesc;
    static constexpr std::string_view name = "WindowDesc";
    static constexpr auto fields = std::tuple {
        field("label", &W::label),
        field("x", &W::x),
        field("y", &W::y),
        field("width", &W::width),
        field("height", &W::height),
    };
};
