#pragma once

// JSON text read without building it. Transcripts are long and a reader needs a handful of their
// members: `Skim::parse` checks a text once by the program's reader rules (the same texts are valid
// or invalid as for `json::parse_value`) and answers a view on it; members and elements are then
// found on demand and strings decoded only when asked, so the values a reader would build and drop
// are never made.

#include "json/value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::sessions {

enum class SkimKind : std::uint8_t { Null, Bool, Number, String, Array, Object };

class Skim {
public:
    // `text` holding exactly one JSON value, white space around it allowed; nothing otherwise.
    static std::optional<Skim> parse(std::string_view text);

    SkimKind kind() const;
    bool is_string() const { return kind() == SkimKind::String; }
    bool is_array() const { return kind() == SkimKind::Array; }
    bool is_object() const { return kind() == SkimKind::Object; }

    // The value's own text, without the white space around it.
    std::string_view raw() const { return m_raw; }

    // The value of the member `key` (the last one when the key repeats, as generic values keep it);
    // nothing when absent or when this is not an object.
    std::optional<Skim> find(std::string_view key) const;

    // A string's decoded text; nothing for any other kind.
    std::optional<std::string> string() const;
    // A string of at least one character (decoding nothing).
    bool is_nonempty_string() const { return is_string() && m_raw.size() > 2; }
    // Whether this is the string `text` exactly.
    bool is_string_equal(std::string_view text) const;
    std::optional<bool> boolean() const;

    // The number of elements of an array or members of an object; 0 for any other kind.
    std::size_t size() const;

    // The value built in full, as `json::parse_value` gives it.
    json::Value value() const;

private:
    friend class SkimItems;
    friend class SkimMembers;
    explicit Skim(std::string_view raw)
        : m_raw(raw)
    {
    }
    std::string_view m_raw;
};

// The elements of an array, or the members of an object, one at a time in text order:
//
//     for (SkimItems items(messages); items.next();) use(items.value());
class SkimItems {
public:
    explicit SkimItems(Skim container);

    bool next();
    Skim value() const { return Skim(m_value); }
    // The member's key (objects only).
    bool key_is(std::string_view key) const;

private:
    friend class SkimMembers;
    std::string_view m_text;
    std::size_t m_at { 0 };
    bool m_object { false };
    std::string_view m_key; // between its quotes, still escaped
    std::string_view m_value;
};

// An object's members gathered in one pass, for readers that look up several keys of a large
// object: each lookup then costs no further pass over its text.
class SkimMembers {
public:
    explicit SkimMembers(Skim object);
    std::optional<Skim> find(std::string_view key) const;

private:
    struct Entry {
        std::string_view key; // between its quotes, still escaped
        std::string_view value;
    };
    std::vector<Entry> m_entries;
};

}
