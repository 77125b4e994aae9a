#pragma once

#include "json/reader.h"
#include "json/value.h"

#include <span>
#include <string>
#include <string_view>

namespace ostley::json {

struct ReadContext {
    bool positions { false };    // reading a document parsed from text, whose nodes carry offsets
    std::uint32_t pin { NoPos }; // errors inside buffered content (tagged enums, flattened parts) point here
    bool content { false };      // reading buffered content: too long an array names its expected count
};

// How a value found is named in "invalid type" and "invalid value" texts: "null", "boolean `true`",
// "integer `300`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_found(Value const& v);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_one_of(std::span<std::string_view const> words);

ReadError error_at(ReadContext const& ctx, std::uint32_t offset, std::string message);
ReadError invalid_type(ReadContext const& ctx, Value const& found, std::string_view expected);
ReadError invalid_value(ReadContext const& ctx, Value const& found, std::string_view expected);
ReadError invalid_length(ReadContext const& ctx, std::uint32_t offset, std::size_t length, std::string_view expected);
ReadError missing_field(ReadContext const& ctx, std::uint32_t object_end, std::string_view key);
ReadError duplicate_field(ReadContext const& ctx, Member const& member);
ReadError unknown_field(ReadContext const& ctx, Member const& member, std::span<std::string_view const> keys);
ReadError unknown_variant(ReadContext const& ctx, std::uint32_t offset, std::string_view word, std::span<std::string_view const> words);

}
