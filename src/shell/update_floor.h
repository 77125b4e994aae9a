#pragma once

// The minimum-version gate: the oldest build the maker's service still supports, from its signed
// version manifest, cached for an hour in ~/.nestrel/ostley/floor.json and never going down.

#include "json/record.h"
#include "platform/webview_shell.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::shell {

struct VersionFloorResult {
    std::string floor;
    bool below { false };
};

// True when version `a` is lower than `b`, comparing the digits of each dotted part as numbers.
bool compare_versions(std::string_view a, std::string_view b);

// The compact text of the manifest's members in ascending key order; nothing when a key or value
// is not printable ASCII text.
std::optional<std::string> canonical_manifest_bytes(json::Value const& manifest);
bool verify_manifest_signature(json::Value const& manifest, std::string_view signature, std::string_view public_key);

// The `manifest` of the service's answer, only when every check passes, the signature's included.
std::optional<json::Value> fetch_version_manifest();

VersionFloorResult check_version_floor(std::string_view current);
// The same at the time `now` (seconds since 1970).
VersionFloorResult check_version_floor_at(std::string_view current, std::uint64_t now);

// The command.
VersionFloorResult ostley_version_floor(platform::WebviewShell& app);

}

template<>
struct ostley::json::Describe<ostley::shell::VersionFloorResult> {
    using R = ostley::shell::VersionFloorResult;
    static constexpr std::string_view name = "VersionFloorResult";
    static constexpr auto fields = std::tuple { field("floor", &R::floor), field("below", &R::below) };
};
