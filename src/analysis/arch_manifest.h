#pragma once

// The architecture manifest: each package manifest of a project reduced to the facts that describe
// its architecture (its own name, its dependencies and their version constraints, a desktop app's
// windows), in one fixed, comparable text. Manifests are never sent whole.

#include "json/value.h"

#include <optional>
#include <string>
#include <string_view>

namespace ostley::analysis {

// Ends in a line feed: 54 bytes.
inline constexpr std::string_view unparseable_manifest = "UNPARSEABLE: the client could not parse this manifest\n";

// The condensed text of a manifest by its base name (compared exactly), the marker for one that
// cannot be read, or nothing for a name that is no manifest.
std::optional<std::string> build_arch_manifest(std::string_view base_name, std::string_view text);

// A constraint of at most 64 bytes of letters, digits, space and !*+,-.<=>^_|~, trimmed; else "".
std::string clean_version_spec(std::string_view text);
// 1 to 214 bytes; a leading "@" set aside, ASCII letters, digits and -./_ only.
bool is_package_name(std::string_view text);
// The string at `key` when it is 1 to 214 bytes of Unicode letters, numbers, space, ".", "_", "-".
std::optional<std::string> sanitize_identifier(json::Value const& value, std::string_view key);

// A text as a JSON string literal.
std::string json_quote(std::string_view text);

}
