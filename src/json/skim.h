#pragma once

// The reader's fast path: JSON text read without building it. Transcripts are long and a reader
// needs a handful of their members: `SkimDocument` checks a text's structure in one pass over the
// reader's own tokens (json/tokens.h), noting where the members and elements of its first few
// levels lie, and answers views on it; members are then found from those notes (deeper down by a
// quick scan), and strings are decoded only when asked, so the values a reader would build and drop
// are never made.
//
// The inside of a string is checked when it is decoded: a string that is not valid text (a control
// character, a bad escape, bytes that are not UTF-8) reads as no string. A text that the reader
// accepts parses here with every string readable, and the other way round.

#include "json/value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::json {

enum class SkimKind : std::uint8_t { Null, Bool, Number, String, Array, Object };

class SkimDocument;

// A view on one value of a checked text; valid while its document and the text live.
class Skim {
public:
    SkimKind kind() const;
    bool is_string() const { return kind() == SkimKind::String; }
    bool is_array() const { return kind() == SkimKind::Array; }
    bool is_object() const { return kind() == SkimKind::Object; }

    // The value's own text, without the white space around it.
    std::string_view raw() const { return m_raw; }

    // The value of the member `key` (the last one when the key repeats, as generic values keep it);
    // nothing when absent or when this is not an object.
    std::optional<Skim> find(std::string_view key) const;

    // A string's decoded text; nothing for any other kind and for a string that is not valid text.
    std::optional<std::string> string() const;
    // The same of a string whose text is known to read (a text that is UTF-8 and that
    // `SkimDocument::readable_utf8` accepted): its escapes are translated without its bytes being
    // checked again. An escape that does not read sends it to `string()`.
    std::optional<std::string> readable_string() const;
    // A string of at least one character (decoding nothing).
    bool is_nonempty_string() const { return is_string() && m_raw.size() > 2; }
    // Whether this is the string `text` exactly.
    bool is_string_equal(std::string_view text) const;
    std::optional<bool> boolean() const;

    // The number of elements of an array or members of an object; 0 for any other kind.
    std::size_t size() const;

    // The value built in full, as `json::parse_value` gives it (null when it is not valid).
    Value value() const;

private:
    friend class SkimDocument;
    friend class SkimItems;
    Skim(std::string_view raw, SkimDocument const* document, std::int32_t node)
        : m_raw(raw)
        , m_document(document)
        , m_node(node)
    {
    }

    std::string_view m_raw;
    SkimDocument const* m_document { nullptr };
    std::int32_t m_node { -1 }; // in the document's notes, when this value's children are noted
};

// One text, checked; reused line after line, it keeps its notes' storage.
class SkimDocument {
public:
    // Children are noted for containers down to `noted_levels` below the top.
    explicit SkimDocument(std::size_t noted_levels = 4)
        : m_levels(noted_levels)
    {
    }

    // Checks `text` (exactly one JSON value, white space around it allowed); false when it is not one.
    bool parse(std::string_view text);
    // The top value of the last text that parsed.
    Skim root() const { return Skim(m_nodes[0].value, this, 0); }
    // Whether every string of the last text that parsed is valid text, so that the full reader
    // accepts the text too: a check of the bytes inside strings that `parse` leaves to decoding,
    // for a reader that counts or drops whole texts by whether they read.
    bool readable() const;
    // The same of a text already known to be UTF-8: only its escapes and control characters are
    // looked at.
    bool readable_utf8() const;

private:
    friend class Skim;
    friend class SkimItems;
    friend class Checker;
    struct Node {
        std::string_view key; // between its quotes, still escaped; empty for an element
        std::string_view value;
        std::int32_t first_child { -1 };
        std::int32_t next { -1 };
        bool noted { false }; // its children are noted
        bool plain_key { true }; // its key holds no escape, so its bytes are its text
    };
    std::size_t m_levels;
    std::vector<Node> m_nodes;
};

// The elements of an array, or the members of an object, one at a time in text order:
//
//     for (SkimItems items(messages); items.next();) use(items.value());
class SkimItems {
public:
    explicit SkimItems(Skim container);

    bool next();
    Skim value() const { return Skim(m_value, m_document, m_node); }
    // The member's key (objects only): compared, or decoded (nothing when it is not valid text).
    bool key_is(std::string_view key) const
    {
        // Most keys of a noted object hold no escape: they are their text, and most differ from
        // the one asked for in length.
        if (m_plain_key)
            return m_key == key;
        return escaped_key_is(key);
    }
    std::optional<std::string> key() const;

private:
    bool escaped_key_is(std::string_view key) const;

    SkimDocument const* m_document { nullptr };
    std::int32_t m_next { -1 }; // the next noted child, when the container's children are noted
    bool m_noted { false };
    std::string_view m_text; // a container without notes is scanned
    std::size_t m_at { 0 };
    bool m_object { false };
    std::string_view m_key;
    bool m_plain_key { false }; // known to hold no escape
    std::string_view m_value;
    std::int32_t m_node { -1 };
};

}
