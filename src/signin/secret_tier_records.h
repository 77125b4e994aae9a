#pragma once

// The tier of each of a project's secrets, as `project_secret_tiers` reports it. An entry reaches the
// page as a generic value, so its keys come out sorted: "held", "name", "tier". No entry carries a
// secret's value.

#include "json/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::signin {

enum class SecretTier : std::uint8_t { Dev, Preview, Prod };

struct SecretTierEntry {
    std::string name;
    std::optional<SecretTier> tier; // none when no tier is set
    bool held { false };
};

json::Value secret_tier_value(SecretTierEntry const& entry);

}

namespace ostley::json {

template<>
struct Describe<signin::SecretTier> {
    using E = signin::SecretTier;
    static constexpr std::string_view name = "SecretTier";
    static constexpr auto words = std::array { word(E::Dev, "dev"), word(E::Preview, "preview"), word(E::Prod, "prod") };
};

template<>
struct Describe<signin::SecretTierEntry> {
    using R = signin::SecretTierEntry;
    static constexpr std::string_view name = "SecretTierEntry";
    static constexpr auto fields = std::tuple { field("name", &R::name), field("tier", &R::tier), field("held", &R::held) };
};

}
