#include "json/skim.h"

#include "json/reader.h"
#include "json/tokens.h"

#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ostley::json {

namespace {

using tokens::Byte;

char const* string_end(char const* p, char const* end)
{
    return reinterpret_cast<char const*>(tokens::string_end(reinterpret_cast<Byte const*>(p), reinterpret_cast<Byte const*>(end)));
}

bool is_ws(unsigned char c) { return tokens::is_ws(c); }

}

// Checks text by the reader's grammar without building anything, noting the children of the
// containers of the first levels in the document's nodes.
class Checker {
public:
    using Node = SkimDocument::Node;

    Checker(std::string_view text, std::vector<Node>& nodes, std::size_t levels)
        : m_p(reinterpret_cast<Byte const*>(text.data()))
        , m_end(m_p + text.size())
        , m_nodes(nodes)
        , m_levels(int(levels))
    {
    }

    bool document()
    {
        m_nodes.clear();
        m_nodes.push_back({});
        skip_ws();
        auto start = m_p;
        if (!value(0, 0))
            return false;
        m_nodes[0].value = span(start, m_p);
        skip_ws();
        return m_p == m_end;
    }

private:
    std::string_view span(Byte const* from, Byte const* to) const
    {
        return std::string_view(reinterpret_cast<char const*>(from), std::size_t(to - from));
    }

    // A new child of `parent` (when its children are noted), linked after `previous`.
    std::int32_t note_child(std::int32_t parent, std::int32_t previous, std::string_view key)
    {
        auto index = std::int32_t(m_nodes.size());
        m_nodes.push_back({ key, {}, -1, -1, false });
        if (previous >= 0)
            m_nodes[std::size_t(previous)].next = index;
        else
            m_nodes[std::size_t(parent)].first_child = index;
        return index;
    }
    void skip_ws() { m_p = tokens::skip_ws(m_p, m_end); }

    // `node` is the value's own note, or -1.
    bool value(int depth, std::int32_t node)
    {
        skip_ws();
        if (m_p == m_end)
            return false;
        switch (*m_p) {
        case '{':
            return object(depth + 1, node);
        case '[':
            return array(depth + 1, node);
        case '"':
            return string();
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number();
        }
    }

    bool literal(std::string_view word)
    {
        auto read = tokens::read_literal(m_p, m_end, word);
        if (!read)
            return false;
        m_p = *read;
        return true;
    }

    bool number()
    {
        auto span = tokens::scan_number(m_p, m_end);
        if (!span)
            return false;
        m_p = span->end;
        // Only a number too large for a double is refused, which a plain integer of up to 20
        // characters never is.
        if (!span->is_float && span->end - span->start <= 20)
            return true;
        return tokens::number_value(*span, m_end).has_value();
    }

    // A string is only followed to its closing quote here; its contents are checked when a reader
    // decodes it.
    bool string()
    {
        auto end = string_end(reinterpret_cast<char const*>(m_p), reinterpret_cast<char const*>(m_end));
        if (!end)
            return false;
        m_p = reinterpret_cast<Byte const*>(end);
        return true;
    }

    bool array(int depth, std::int32_t node)
    {
        if (depth > tokens::max_depth)
            return false;
        bool noting = node >= 0 && depth <= m_levels;
        if (noting)
            m_nodes[std::size_t(node)].noted = true;
        std::int32_t previous = -1;
        ++m_p;
        skip_ws();
        if (m_p < m_end && *m_p == ']') {
            ++m_p;
            return true;
        }
        for (;;) {
            skip_ws();
            std::int32_t child = noting ? (previous = note_child(node, previous, {})) : -1;
            auto start = m_p;
            if (!value(depth, child))
                return false;
            if (child >= 0)
                m_nodes[std::size_t(child)].value = span(start, m_p);
            skip_ws();
            if (m_p == m_end)
                return false;
            if (*m_p == ']') {
                ++m_p;
                return true;
            }
            if (*m_p != ',')
                return false;
            ++m_p;
            skip_ws();
            if (m_p < m_end && *m_p == ']')
                return false;
        }
    }

    bool object(int depth, std::int32_t node)
    {
        if (depth > tokens::max_depth)
            return false;
        bool noting = node >= 0 && depth <= m_levels;
        if (noting)
            m_nodes[std::size_t(node)].noted = true;
        std::int32_t previous = -1;
        ++m_p;
        skip_ws();
        if (m_p < m_end && *m_p == '}') {
            ++m_p;
            return true;
        }
        for (;;) {
            auto key_start = m_p;
            if (m_p == m_end || *m_p != '"' || !string())
                return false;
            std::int32_t child = noting ? (previous = note_child(node, previous, span(key_start + 1, m_p - 1))) : -1;
            skip_ws();
            if (m_p == m_end || *m_p != ':')
                return false;
            ++m_p;
            skip_ws();
            auto start = m_p;
            if (!value(depth, child))
                return false;
            if (child >= 0)
                m_nodes[std::size_t(child)].value = span(start, m_p);
            skip_ws();
            if (m_p == m_end)
                return false;
            if (*m_p == '}') {
                ++m_p;
                return true;
            }
            if (*m_p != ',')
                return false;
            ++m_p;
            skip_ws();
            if (m_p < m_end && *m_p == '}')
                return false;
        }
    }

    Byte const* m_p;
    Byte const* m_end;
    std::vector<Node>& m_nodes;
    int m_levels;
};

namespace {

// The end of the string whose opening quote is at `at`, in checked text.
std::size_t skip_string(std::string_view text, std::size_t at)
{
    return std::size_t(string_end(text.data() + at, text.data() + text.size()) - text.data());
}

// The end of the value that starts at `at`, in checked text.
std::size_t skip_value(std::string_view text, std::size_t at)
{
    char c = text[at];
    if (c == '"')
        return skip_string(text, at);
    if (c != '{' && c != '[') {
        while (at < text.size() && !is_ws(static_cast<unsigned char>(text[at])) && text[at] != ',' && text[at] != '}' && text[at] != ']')
            ++at;
        return at;
    }
    int depth = 0;
    while (true) {
        char d = text[at];
        if (d == '"') {
            at = skip_string(text, at);
            continue;
        }
        if (d == '{' || d == '[') {
            ++depth;
        } else if (d == '}' || d == ']') {
            if (--depth == 0)
                return at + 1;
        }
        ++at;
    }
}

std::size_t skip_ws(std::string_view text, std::size_t at)
{
    while (at < text.size() && is_ws(static_cast<unsigned char>(text[at])))
        ++at;
    return at;
}

// The text of string contents (between the quotes, in checked text) by the reader's own string
// rules: nothing for a control character, a bad escape, an unpaired surrogate or bytes that are
// not UTF-8.
std::optional<std::string> decode(std::string_view contents)
{
    // The checked text holds the quotes on either side of the contents.
    auto const* quote = reinterpret_cast<Byte const*>(contents.data()) - 1;
    auto const* end = reinterpret_cast<Byte const*>(contents.data() + contents.size()) + 1;
    std::string out;
    out.reserve(contents.size());
    auto read = tokens::read_string(quote, end, out);
    if (!read || *read != end)
        return std::nullopt;
    return out;
}

bool key_equals(std::string_view escaped, std::string_view key)
{
    // An escape is longer than the character it stands for: a key of the same length or shorter
    // can only be the very bytes.
    if (escaped.size() < key.size())
        return false;
    if (escaped.size() == key.size()) {
        // Keys are short: a loop beats a call to memcmp.
        for (std::size_t i = 0; i < key.size(); ++i) {
            if (escaped[i] != key[i])
                return false;
        }
        return true;
    }
    if (escaped.find('\\') == std::string_view::npos)
        return false;
    auto decoded = decode(escaped);
    return decoded && *decoded == key;
}

}

bool SkimDocument::parse(std::string_view text)
{
    return Checker(text, m_nodes, m_levels).document();
}

namespace {

// The first byte at or after `p` that is a backslash or a control character: in checked text,
// outside its strings, only white space is one of those.
Byte const* next_look(Byte const* p, Byte const* end)
{
#if defined(__SSE2__)
    auto const below_space = _mm_set1_epi8(0x1F);
    auto const slash = _mm_set1_epi8('\\');
    while (end - p >= 16) {
        auto bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
        auto control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, below_space), bytes);
        auto marks = _mm_or_si128(control, _mm_cmpeq_epi8(bytes, slash));
        if (auto mask = unsigned(_mm_movemask_epi8(marks)))
            return p + std::countr_zero(mask);
        p += 16;
    }
#endif
    while (p < end && *p >= 0x20 && *p != '\\')
        ++p;
    return p;
}

// Every string of checked text decoded in full, for text with a control character in it.
bool every_string_reads(Byte const* p, Byte const* end)
{
    std::string out;
    while (p < end) {
        if (*p != '"') {
            ++p;
            continue;
        }
        out.clear();
        auto read = tokens::read_string(p, end, out);
        if (!read)
            return false;
        p = *read;
    }
    return true;
}

}

// Bytes past ASCII and backslashes lie inside strings (the grammar allows them nowhere else): the
// text is checked as UTF-8 in one pass, and each escape where it stands, without following the
// strings.
bool SkimDocument::readable() const { return is_utf8(m_nodes[0].value) && readable_utf8(); }

bool SkimDocument::readable_utf8() const
{
    auto const text = m_nodes[0].value;
    auto const* begin = reinterpret_cast<Byte const*>(text.data());
    auto const* end = begin + text.size();
    for (auto const* p = next_look(begin, end); p < end; p = next_look(p, end)) {
        if (*p != '\\') {
            // White space between tokens, or a control character inside a string.
            return every_string_reads(begin, end);
        }
        ++p;
        switch (p < end ? *p : 0) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            ++p;
            continue;
        case 'u':
            break;
        default:
            return false;
        }
        // A \u escape: four hex digits, and a leading surrogate only with its trailing one.
        auto hex4 = [&](Byte const* at) -> int {
            if (end - at < 4)
                return -1;
            int value = 0;
            for (int i = 0; i < 4; ++i) {
                int digit = hex_value(char(at[i]));
                if (digit < 0)
                    return -1;
                value = value * 16 + digit;
            }
            return value;
        };
        int first = hex4(p + 1);
        if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF))
            return false;
        p += 5;
        if (first >= 0xD800 && first <= 0xDBFF) {
            if (end - p < 6 || p[0] != '\\' || p[1] != 'u')
                return false;
            int second = hex4(p + 2);
            if (second < 0xDC00 || second > 0xDFFF)
                return false;
            p += 6;
        }
    }
    return true;
}

SkimKind Skim::kind() const
{
    switch (m_raw[0]) {
    case '{':
        return SkimKind::Object;
    case '[':
        return SkimKind::Array;
    case '"':
        return SkimKind::String;
    case 't':
    case 'f':
        return SkimKind::Bool;
    case 'n':
        return SkimKind::Null;
    default:
        return SkimKind::Number;
    }
}

std::optional<Skim> Skim::find(std::string_view key) const
{
    if (!is_object())
        return std::nullopt;
    std::optional<Skim> found;
    for (SkimItems items(*this); items.next();) {
        if (items.key_is(key))
            found = items.value();
    }
    return found;
}

std::optional<std::string> Skim::string() const
{
    if (!is_string())
        return std::nullopt;
    return decode(m_raw.substr(1, m_raw.size() - 2));
}

bool Skim::is_string_equal(std::string_view text) const
{
    return is_string() && key_equals(m_raw.substr(1, m_raw.size() - 2), text);
}

std::optional<bool> Skim::boolean() const
{
    if (kind() != SkimKind::Bool)
        return std::nullopt;
    return m_raw[0] == 't';
}

std::size_t Skim::size() const
{
    std::size_t count = 0;
    for (SkimItems items(*this); items.next();)
        ++count;
    return count;
}

Value Skim::value() const
{
    auto parsed = parse_value(m_raw);
    return parsed ? std::move(*parsed) : Value();
}

SkimItems::SkimItems(Skim container)
    : m_document(container.m_document)
    , m_text(container.raw())
    , m_at(1)
    , m_object(container.is_object())
{
    if (!container.is_array() && !container.is_object()) {
        m_at = m_text.size();
        return;
    }
    if (m_document && container.m_node >= 0 && m_document->m_nodes[std::size_t(container.m_node)].noted) {
        m_noted = true;
        m_next = m_document->m_nodes[std::size_t(container.m_node)].first_child;
    }
}

bool SkimItems::next()
{
    if (m_noted) {
        if (m_next < 0)
            return false;
        auto const& node = m_document->m_nodes[std::size_t(m_next)];
        m_key = node.key;
        m_value = node.value;
        m_node = m_next;
        m_next = node.next;
        return true;
    }
    m_node = -1;
    m_at = skip_ws(m_text, m_at);
    if (m_at >= m_text.size() - 1 || m_text[m_at] == '}' || m_text[m_at] == ']') {
        m_at = m_text.size();
        return false;
    }
    if (m_text[m_at] == ',')
        m_at = skip_ws(m_text, m_at + 1);
    if (m_object) {
        std::size_t key_end = skip_string(m_text, m_at);
        m_key = m_text.substr(m_at + 1, key_end - m_at - 2);
        m_at = skip_ws(m_text, key_end) + 1; // past the colon
        m_at = skip_ws(m_text, m_at);
    }
    std::size_t end = skip_value(m_text, m_at);
    m_value = m_text.substr(m_at, end - m_at);
    m_at = end;
    return true;
}

bool SkimItems::key_is(std::string_view key) const { return key_equals(m_key, key); }

std::optional<std::string> SkimItems::key() const { return decode(m_key); }

}
