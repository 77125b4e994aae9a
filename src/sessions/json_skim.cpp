#include "sessions/json_skim.h"

#include "base/ascii.h"
#include "base/utf8.h"
#include "json/reader.h"
#include "sessions/text_chars.h"

#include <bit>
#include <cstring>

namespace ostley::sessions {

namespace {

// The reader's limit on nested arrays and objects.
constexpr int MaxDepth = 127;

bool is_ws(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Whether any of eight bytes ends a plain run of string text: a quote, a backslash, a control
// character or the start of a multi-byte character. May also answer true for a plain byte that
// follows one of those, which only sends the caller to its byte loop a little early.
bool word_needs_look(std::uint64_t w)
{
    constexpr std::uint64_t Ones = 0x0101010101010101ULL;
    constexpr std::uint64_t Highs = 0x8080808080808080ULL;
    auto has_zero = [&](std::uint64_t x) { return (x - Ones) & ~x & Highs; };
    std::uint64_t control = (w - 0x2020202020202020ULL) & ~w & Highs;
    return ((w & Highs) | control | has_zero(w ^ (Ones * '"')) | has_zero(w ^ (Ones * '\\'))) != 0;
}

// Just past the closing quote of the string whose opening quote is at `p`; nothing when the text
// ends first. The first words of a string (most are keys and short values) are read eight bytes at
// a time, a quote or a backslash found by the lowest marked byte of the zero-byte test (which is
// exact), a backslash taking the next byte with it; the rest of a long string is crossed with
// memchr, the backslashes before a quote telling whether it is escaped.
char const* string_end(char const* p, char const* end)
{
    constexpr std::uint64_t Ones = 0x0101010101010101ULL;
    constexpr std::uint64_t Highs = 0x8080808080808080ULL;
    auto zero_bytes = [](std::uint64_t x) { return (x - Ones) & ~x & Highs; };
    ++p;
    for (int words = 0; words < 4 && end - p >= 8;) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        std::uint64_t marks = zero_bytes(w ^ (Ones * '"')) | zero_bytes(w ^ (Ones * '\\'));
        if (!marks) {
            p += 8;
            ++words;
            continue;
        }
        p += std::countr_zero(marks) / 8;
        if (*p == '"')
            return p + 1;
        p += 2;
    }
    if (end - p < 8) {
        while (p < end) {
            if (*p == '"')
                return p + 1;
            p += *p == '\\' ? 2 : 1;
        }
        return nullptr;
    }
    // `p` stands where no escape is open, so a run of backslashes before a quote counts from there.
    for (char const* from = p; from < end;) {
        auto const* quote = static_cast<char const*>(std::memchr(from, '"', std::size_t(end - from)));
        if (!quote)
            return nullptr;
        std::size_t slashes = 0;
        while (quote - slashes > p && quote[-1 - long(slashes)] == '\\')
            ++slashes;
        if (slashes % 2 == 0)
            return quote + 1;
        from = quote + 1;
    }
    return nullptr;
}
}

// Checks text by the reader's grammar without building anything, noting the children of the
// containers of the first levels in the document's nodes.
class Checker {
public:
    using Node = SkimDocument::Node;

    Checker(std::string_view text, std::vector<Node>& nodes, std::size_t levels)
        : m_p(reinterpret_cast<unsigned char const*>(text.data()))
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
    std::string_view span(unsigned char const* from, unsigned char const* to) const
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
    void skip_ws()
    {
        while (m_p < m_end && is_ws(*m_p))
            ++m_p;
    }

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
        if (std::size_t(m_end - m_p) < word.size() || std::memcmp(m_p, word.data(), word.size()) != 0)
            return false;
        m_p += word.size();
        return true;
    }

    bool digits()
    {
        if (m_p == m_end || !is_digit(*m_p))
            return false;
        while (m_p < m_end && is_digit(*m_p))
            ++m_p;
        return true;
    }

    bool number()
    {
        auto start = m_p;
        if (*m_p == '-')
            ++m_p;
        if (m_p == m_end)
            return false;
        if (*m_p == '0') {
            ++m_p;
            if (m_p < m_end && is_digit(*m_p))
                return false;
        } else if (!digits()) {
            return false;
        }
        bool plain = true;
        if (m_p < m_end && *m_p == '.') {
            plain = false;
            ++m_p;
            if (!digits())
                return false;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            plain = false;
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (!digits())
                return false;
        }
        // Only a number too large for a double is refused; the reader knows that rule.
        if (plain && m_p - start <= 20)
            return true;
        return json::parse_value(std::string_view(reinterpret_cast<char const*>(start), std::size_t(m_p - start))).has_value();
    }

    // A string is only followed to its closing quote here; its contents are checked when a reader
    // decodes it.
    bool string()
    {
        auto end = string_end(reinterpret_cast<char const*>(m_p), reinterpret_cast<char const*>(m_end));
        if (!end)
            return false;
        m_p = reinterpret_cast<unsigned char const*>(end);
        return true;
    }

    bool array(int depth, std::int32_t node)
    {
        if (depth > MaxDepth)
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
        if (depth > MaxDepth)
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

    unsigned char const* m_p;
    unsigned char const* m_end;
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

void append_utf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

std::optional<std::uint32_t> read_hex4(std::string_view text, std::size_t at)
{
    if (text.size() < at + 4)
        return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        int digit = hex_value(text[at + i]);
        if (digit < 0)
            return std::nullopt;
        value = (value << 4) | std::uint32_t(digit);
    }
    return value;
}

// The text of string contents (between the quotes) by the reader's rules: nothing for a control
// character, a bad escape, an unpaired surrogate or bytes that are not UTF-8.
std::optional<std::string> decode(std::string_view contents)
{
    std::string out;
    out.reserve(contents.size());
    auto const* bytes = reinterpret_cast<unsigned char const*>(contents.data());
    std::size_t at = 0;
    std::size_t run = 0; // start of the plain bytes not yet copied
    auto flush = [&] { out.append(contents.substr(run, at - run)); };
    while (at < contents.size()) {
        while (contents.size() - at >= 8) {
            std::uint64_t w;
            std::memcpy(&w, bytes + at, 8);
            if (word_needs_look(w))
                break;
            at += 8;
        }
        if (at == contents.size())
            break;
        unsigned char c = bytes[at];
        if (c >= 0x20 && c < 0x80 && c != '\\' && c != '"') {
            ++at;
            continue;
        }
        if (c < 0x20 || c == '"')
            return std::nullopt;
        if (c >= 0x80) {
            auto n = utf8_sequence_at(bytes + at, bytes + contents.size());
            if (n == 0)
                return std::nullopt;
            at += n;
            continue;
        }
        flush();
        if (at + 1 >= contents.size())
            return std::nullopt;
        char e = contents[at + 1];
        at += 2;
        switch (e) {
        case '"':
        case '\\':
        case '/':
            out.push_back(e);
            break;
        case 'b':
            out.push_back('\b');
            break;
        case 'f':
            out.push_back('\f');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'u': {
            auto first = read_hex4(contents, at);
            if (!first || (*first >= 0xDC00 && *first <= 0xDFFF))
                return std::nullopt;
            at += 4;
            std::uint32_t code = *first;
            if (code >= 0xD800 && code <= 0xDBFF) {
                if (contents.substr(at, 2) != "\\u")
                    return std::nullopt;
                auto second = read_hex4(contents, at + 2);
                if (!second || *second < 0xDC00 || *second > 0xDFFF)
                    return std::nullopt;
                at += 6;
                code = (((code - 0xD800) << 10) | (*second - 0xDC00)) + 0x10000;
            }
            append_utf8(out, code);
            break;
        }
        default:
            return std::nullopt;
        }
        run = at;
    }
    flush();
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

json::Value Skim::value() const
{
    auto parsed = json::parse_value(m_raw);
    return parsed ? std::move(*parsed) : json::Value();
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
