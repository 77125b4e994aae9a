#pragma once

// The items chosen on the hygiene screens: cleanup items (`hygiene_cleanup_run`) and archived items
// confirmed for removal (`hygiene_remove_archived`). Read only.

#include "json/record.h"

#include <string>

namespace ostley::hygiene {

struct Picked {
    std::string kind; // the cleanup category, as the plan listed it
    std::string path;
};

struct YesItem {
    std::string path;
    std::string ref_name; // the archive ref holding the item's work
};

}

template<> struct ostley::json::Describe<ostley::hygiene::Picked> {
    using P = ostley::hygiene::Picked;
    static constexpr std::string_view name = "Picked";
    static constexpr auto fields = std::tuple { field("kind", &P::kind), field("path", &P::path) };
};

template<> struct ostley::json::Describe<ostley::hygiene::YesItem> {
    using Y = ostley::hygiene::YesItem;
    static constexpr std::string_view name = "YesItem";
    static constexpr auto fields = std::tuple { field("path", &Y::path), field("ref_name", &Y::ref_name) };
};
