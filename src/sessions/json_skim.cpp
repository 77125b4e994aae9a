#include "sessions/json_skim.h"

#include "base/ascii.h"
#include "json/reader.h"

#include <cstring>

namespace ostley::sessions {

namespace {

// The reader's limit on nested arrays and objects.
constexpr int MaxDepth = 127;

bool is_ws(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The length of the well-formed UTF-8 sequence at `p` (shortest form, no surrogates, at most
// U+10FFFF), 0 when there is none.
std::size_t utf8_sequence(unsigned char const* p, unsigned char const* end)
{
    unsigned char c = p[0];
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (std::size_t(end - p) < n)
        return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF)
        return 0;
    return n;
}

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

// Checks text by the reader's grammar without building anything.
class Checker {
public:
    explicit Checker(std::string_view text)
        : m_p(reinterpret_cast<unsigned char const*>(text.data()))
        , m_end(m_p + text.size())
    {
    }

    bool document()
    {
        if (!value(0))
            return false;
        skip_ws();
        return m_p == m_end;
    }

private:
    void skip_ws()
    {
        while (m_p < m_end && is_ws(*m_p))
            ++m_p;
    }

    bool value(int depth)
    {
        skip_ws();
        if (m_p == m_end)
            return false;
        switch (*m_p) {
        case '{':
            return object(depth + 1);
        case '[':
            return array(depth + 1);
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

    bool hex4(std::uint32_t& out)
    {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            if (m_p == m_end)
                return false;
            int h = hex_value(char(*m_p++));
            if (h < 0)
                return false;
            out = (out << 4) | std::uint32_t(h);
        }
        return true;
    }

    bool string()
    {
        ++m_p;
        for (;;) {
            while (m_end - m_p >= 8) {
                std::uint64_t w;
                std::memcpy(&w, m_p, 8);
                if (word_needs_look(w))
                    break;
                m_p += 8;
            }
            while (m_p < m_end && *m_p >= 0x20 && *m_p != '"' && *m_p != '\\' && *m_p < 0x80)
                ++m_p;
            if (m_p == m_end)
                return false;
            unsigned char c = *m_p;
            if (c == '"') {
                ++m_p;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c >= 0x80) {
                auto n = utf8_sequence(m_p, m_end);
                if (n == 0)
                    return false;
                m_p += n;
                continue;
            }
            if (++m_p == m_end)
                return false;
            switch (*m_p++) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                break;
            case 'u': {
                std::uint32_t first = 0;
                if (!hex4(first) || (first >= 0xDC00 && first <= 0xDFFF))
                    return false;
                if (first >= 0xD800 && first <= 0xDBFF) {
                    std::uint32_t second = 0;
                    if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                        return false;
                    m_p += 2;
                    if (!hex4(second) || second < 0xDC00 || second > 0xDFFF)
                        return false;
                }
                break;
            }
            default:
                return false;
            }
        }
    }

    bool array(int depth)
    {
        if (depth > MaxDepth)
            return false;
        ++m_p;
        skip_ws();
        if (m_p < m_end && *m_p == ']') {
            ++m_p;
            return true;
        }
        for (;;) {
            if (!value(depth))
                return false;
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

    bool object(int depth)
    {
        if (depth > MaxDepth)
            return false;
        ++m_p;
        skip_ws();
        if (m_p < m_end && *m_p == '}') {
            ++m_p;
            return true;
        }
        for (;;) {
            if (m_p == m_end || *m_p != '"' || !string())
                return false;
            skip_ws();
            if (m_p == m_end || *m_p != ':')
                return false;
            ++m_p;
            if (!value(depth))
                return false;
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
};

// The end of the string whose opening quote is at `at`, in checked text.
std::size_t skip_string(std::string_view text, std::size_t at)
{
    std::size_t from = at + 1;
    for (;;) {
        auto const* quote = static_cast<char const*>(std::memchr(text.data() + from, '"', text.size() - from));
        std::size_t q = std::size_t(quote - text.data());
        std::size_t slashes = 0;
        while (q - slashes > at + 1 && text[q - slashes - 1] == '\\')
            ++slashes;
        if (slashes % 2 == 0)
            return q + 1;
        from = q + 1;
    }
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

std::uint32_t read_hex4(std::string_view text, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 4) | std::uint32_t(hex_value(text[at + i]));
    return value;
}

// The text of checked string contents (between the quotes).
std::string decode(std::string_view contents)
{
    std::string out;
    out.reserve(contents.size());
    std::size_t at = 0;
    while (at < contents.size()) {
        auto slash = contents.find('\\', at);
        if (slash == std::string_view::npos) {
            out.append(contents.substr(at));
            break;
        }
        out.append(contents.substr(at, slash - at));
        char e = contents[slash + 1];
        at = slash + 2;
        switch (e) {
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
            std::uint32_t first = read_hex4(contents, at);
            at += 4;
            if (first >= 0xD800 && first <= 0xDBFF) {
                std::uint32_t second = read_hex4(contents, at + 2);
                at += 6;
                first = (((first - 0xD800) << 10) | (second - 0xDC00)) + 0x10000;
            }
            append_utf8(out, first);
            break;
        }
        default:
            out.push_back(e);
        }
    }
    return out;
}

bool key_equals(std::string_view escaped, std::string_view key)
{
    if (escaped.find('\\') == std::string_view::npos)
        return escaped == key;
    return decode(escaped) == key;
}

}

std::optional<Skim> Skim::parse(std::string_view text)
{
    if (!Checker(text).document())
        return std::nullopt;
    std::size_t start = skip_ws(text, 0);
    std::size_t end = text.size();
    while (end > start && is_ws(static_cast<unsigned char>(text[end - 1])))
        --end;
    return Skim(text.substr(start, end - start));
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
    if (is_array() || is_object()) {
        for (SkimItems items(*this); items.next();)
            ++count;
    }
    return count;
}

json::Value Skim::value() const
{
    auto parsed = json::parse_value(m_raw);
    return parsed ? std::move(*parsed) : json::Value();
}

SkimItems::SkimItems(Skim container)
    : m_text(container.raw())
    , m_at(1)
    , m_object(container.is_object())
{
    if (!container.is_array() && !container.is_object())
        m_at = m_text.size();
}

bool SkimItems::next()
{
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

SkimMembers::SkimMembers(Skim object)
{
    if (!object.is_object())
        return;
    for (SkimItems items(object); items.next();)
        m_entries.push_back({ items.m_key, items.m_value });
}

std::optional<Skim> SkimMembers::find(std::string_view key) const
{
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (key_equals(it->key, key))
            return Skim(it->value);
    }
    return std::nullopt;
}

}
