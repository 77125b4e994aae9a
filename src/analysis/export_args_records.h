#pragma once

// The kind of an exported document, argument `kind` of `export_doc`. Read only.

#include "json/record.h"

#include <cstdint>

namespace ostley::analysis {

enum class Kind : std::uint8_t {
    Doc, // written as html, htm or md
    Svg,
};

}

template<> struct ostley::json::Describe<ostley::analysis::Kind> {
    using K = ostley::analysis::Kind;
    static constexpr std::string_view name = "Kind";
    static constexpr auto words = std::array { word(K::Doc, "doc"), word(K::Svg, "svg") };
};

