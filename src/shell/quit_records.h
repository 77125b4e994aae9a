#pragma once

// The last quit intent, kept in intent.json so that the next start knows how the previous run ended.

#include "json/record.h"

#include <cstdint>

namespace ostley::shell {

enum class IntentKind : std::uint8_t { Quit, Shutdown };

struct Intent {
    IntentKind kind { IntentKind::Quit };
    std::uint64_t at { 0 }; // seconds since 1970
};

}

template<> struct ostley::json::Describe<ostley::shell::IntentKind> {
    using K = ostley::shell::IntentKind;
    static constexpr std::string_view name = "IntentKind";
    static constexpr auto words = std::array { word(K::Quit, "quit"), word(K::Shutdown, "shutdown") };
};

template<> struct ostley::json::Describe<ostley::shell::Intent> {
    using I = ostley::shell::Intent;
    static constexpr std::string_view name = "Intent";
    static constexpr auto fields = std::tuple { field("kind", &I::kind), field("at", &I::at) };
};
