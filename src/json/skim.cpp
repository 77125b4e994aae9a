#include "json/skim.h"

#include "json/reader.h"
#include "json/tokens.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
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
    std::int32_t note_child(std::int32_t parent, std::int32_t previous, std::string_view key, bool plain_key)
    {
        auto index = std::int32_t(m_nodes.size());
        m_nodes.push_back({ key, {}, -1, -1, false, plain_key });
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

    // A key, whose opening quote is at `m_p`: `plain` says whether it holds no escape. Most keys
    // end within their first eight bytes, which a test of them all at once for a quote or a
    // backslash finds.
    bool key(bool& plain)
    {
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        constexpr std::uint64_t highs = 0x8080808080808080ULL;
        auto zero_bytes = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
        auto const* start = m_p + 1;
        for (auto const* p = start; m_end - p >= 8;) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            // The lowest marked byte is exact.
            std::uint64_t marks = zero_bytes(w ^ (ones * '"')) | zero_bytes(w ^ (ones * '\\'));
            if (!marks) {
                p += 8;
                continue;
            }
            p += std::countr_zero(marks) / 8;
            if (*p != '"')
                break;
            m_p = p + 1;
            plain = true;
            return true;
        }
        if (!string())
            return false;
        plain = std::memchr(start, '\\', std::size_t(m_p - 1 - start)) == nullptr;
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
            std::int32_t child = noting ? (previous = note_child(node, previous, {}, true)) : -1;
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
            bool plain = false;
            if (m_p == m_end || *m_p != '"' || !key(plain))
                return false;
            std::int32_t child = noting ? (previous = note_child(node, previous, span(key_start + 1, m_p - 1), plain)) : -1;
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

// Keys are short: a loop beats a call to memcmp.
bool same_bytes(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

bool key_equals(std::string_view escaped, std::string_view key)
{
    // An escape is longer than the character it stands for: a key of the same length or shorter
    // can only be the very bytes.
    if (escaped.size() < key.size())
        return false;
    if (escaped.size() == key.size())
        return same_bytes(escaped, key);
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

// The backslashes and the control characters among the 64 bytes at `p` (fewer at the end of the
// text: `n` of them), one bit each, the lowest for the first byte.
struct Marks {
    std::uint64_t backslashes;
    std::uint64_t controls;
};

Marks marks_of(Byte const* p, std::size_t n)
{
    Byte block[64];
    if (n < 64) {
        // Past the end the block holds spaces, which are neither.
        std::memset(block, ' ', sizeof block);
        std::memcpy(block, p, n);
        p = block;
    }
#if defined(__SSE2__)
    auto const below_space = _mm_set1_epi8(0x1F);
    auto const slash = _mm_set1_epi8('\\');
    Marks marks { 0, 0 };
    for (int i = 0; i < 4; ++i) {
        auto bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + 16 * i));
        auto control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, below_space), bytes);
        marks.backslashes |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, slash)))) << (16 * i);
        marks.controls |= std::uint64_t(unsigned(_mm_movemask_epi8(control))) << (16 * i);
    }
    return marks;
#else
    Marks marks { 0, 0 };
    for (int i = 0; i < 64; ++i) {
        marks.backslashes |= std::uint64_t(p[i] == '\\') << i;
        marks.controls |= std::uint64_t(p[i] < 0x20) << i;
    }
    return marks;
#endif
}

// Of the backslashes of a block, the bytes they escape: a run of backslashes escapes every second
// one and, when its length is odd, the byte after it. `carry` says whether the block before ended
// in a backslash that escapes this block's first byte, and is set for the next block.
std::uint64_t escaped_bytes(std::uint64_t backslashes, std::uint64_t& carry)
{
    constexpr std::uint64_t even = 0x5555555555555555ULL;
    backslashes &= ~carry;
    std::uint64_t follows = backslashes << 1 | carry;
    // Adding a run's first bit to the run carries past its end; runs that start on an odd bit are
    // added so, and their ends show which parity each run has.
    std::uint64_t odd_starts = backslashes & ~even & ~follows;
    std::uint64_t sums;
    carry = __builtin_add_overflow(odd_starts, backslashes, &sums);
    std::uint64_t flip = sums << 1;
    return (even ^ flip) & follows;
}

// The \u escape whose `u` is at `at`: four hex digits, and a leading surrogate only with its trailing
// one, whose own `u` is then noted in `paired` so that it is not read again as a lone half.
bool unicode_escape_reads(Byte const* at, Byte const* end, Byte const*& paired)
{
    if (at == paired)
        return true;
    auto hex4 = [&](Byte const* from) -> int {
        if (end - from < 4)
            return -1;
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            int digit = hex_value(char(from[i]));
            if (digit < 0)
                return -1;
            value = value * 16 + digit;
        }
        return value;
    };
    int first = hex4(at + 1);
    if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF))
        return false;
    if (first >= 0xD800 && first <= 0xDBFF) {
        auto const* next = at + 5;
        if (end - next < 6 || next[0] != '\\' || next[1] != 'u')
            return false;
        int second = hex4(next + 2);
        if (second < 0xDC00 || second > 0xDFFF)
            return false;
        paired = next + 1;
    }
    return true;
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

#if defined(__x86_64__)
namespace {

// The bytes marked in two halves of a block, one bit each.
__attribute__((target("avx2"))) std::uint64_t mask(__m256i first, __m256i second)
{
    return std::uint64_t(std::uint32_t(_mm256_movemask_epi8(first))) | std::uint64_t(std::uint32_t(_mm256_movemask_epi8(second))) << 32;
}

// Which bytes may follow a backslash, by one look-up of each byte's two nibbles: a bit for each high
// nibble of an escape's letter, set in the low nibbles that go with it (0x22 " and 0x2F /, 0x5C \,
// 0x62 b, 0x66 f and 0x6E n, 0x72 r, 0x74 t and 0x75 u).
struct EscapeLetters {
    __m256i high;
    __m256i low;
};

// The bytes that are no escape's letter.
__attribute__((target("avx2"))) __m256i not_escape_letters(__m256i bytes, EscapeLetters const& tables)
{
    auto const nibble = _mm256_set1_epi8(0x0F);
    auto kinds = _mm256_and_si256(_mm256_shuffle_epi8(tables.high, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble)),
        _mm256_shuffle_epi8(tables.low, _mm256_and_si256(bytes, nibble)));
    return _mm256_cmpeq_epi8(kinds, _mm256_setzero_si256());
}

// The check below on AVX2 processors, thirty-two bytes to a half-block, the escaped bytes' letters
// looked up all at once: only \u escapes are read one by one.
__attribute__((target("avx2"))) bool readable_avx2(Byte const* begin, Byte const* end)
{
    alignas(32) static constexpr std::uint8_t high[32] = { 0, 0, 1, 0, 0, 2, 4, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 2, 4, 8 };
    alignas(32) static constexpr std::uint8_t low[32] = { 0, 0, 1 | 4 | 8, 0, 8, 8, 4, 0, 0, 0, 0, 0, 2, 0, 4, 1, 0, 0, 1 | 4 | 8, 0, 8, 8, 4, 0, 0,
        0, 0, 0, 2, 0, 4, 1 };
    EscapeLetters const tables { _mm256_load_si256(reinterpret_cast<__m256i const*>(high)), _mm256_load_si256(reinterpret_cast<__m256i const*>(low)) };
    auto const below_space = _mm256_set1_epi8(0x1F);
    auto const slash = _mm256_set1_epi8('\\');
    auto const letter_u = _mm256_set1_epi8('u');
    std::uint64_t carry = 0;
    Byte const* paired = nullptr;
    Byte last[64];
    for (auto const* block = begin; block < end; block += 64) {
        auto const* from = block;
        if (end - block < 64) {
            // Past the end of the text the block reads as spaces, which are neither.
            std::memset(last, ' ', sizeof last);
            std::memcpy(last, block, std::size_t(end - block));
            from = last;
        }
        auto first = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(from));
        auto second = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(from + 32));
        auto controls = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(first, below_space), first),
            _mm256_cmpeq_epi8(_mm256_min_epu8(second, below_space), second));
        if (!_mm256_testz_si256(controls, controls))
            return every_string_reads(begin, end);
        // Escapes come at any place in a text: each block is looked at whole, without a branch on
        // whether it holds one.
        auto backslashes = mask(_mm256_cmpeq_epi8(first, slash), _mm256_cmpeq_epi8(second, slash));
        auto escaped = escaped_bytes(backslashes, carry);
        if (escaped & mask(not_escape_letters(first, tables), not_escape_letters(second, tables)))
            return false;
        for (auto u = escaped & mask(_mm256_cmpeq_epi8(first, letter_u), _mm256_cmpeq_epi8(second, letter_u)); u; u &= u - 1) {
            if (!unicode_escape_reads(block + std::countr_zero(u), end, paired))
                return false;
        }
    }
    return true;
}

}
#endif

bool SkimDocument::readable_utf8() const
{
    auto const text = m_nodes[0].value;
    auto const* begin = reinterpret_cast<Byte const*>(text.data());
    auto const* end = begin + text.size();
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        return readable_avx2(begin, end);
#endif
    // Sixty-four bytes at a time: most blocks hold neither a backslash nor a control character, and
    // the bytes that escapes begin with are found from the block's backslashes without a look at
    // each byte. Checked text has its backslashes inside strings only, each string closed.
    std::uint64_t carry = 0;
    Byte const* paired = nullptr;
    for (auto const* block = begin; block < end; block += 64) {
        auto marks = marks_of(block, std::size_t(std::min<std::ptrdiff_t>(end - block, 64)));
        if (marks.controls) {
            // White space between tokens, or a control character inside a string.
            return every_string_reads(begin, end);
        }
        if (!marks.backslashes && !carry)
            continue;
        for (auto escaped = escaped_bytes(marks.backslashes, carry); escaped; escaped &= escaped - 1) {
            auto const* at = block + std::countr_zero(escaped);
            switch (*at) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                continue;
            case 'u':
                if (!unicode_escape_reads(at, end, paired))
                    return false;
                continue;
            default:
                return false;
            }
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
    if (m_document && m_node >= 0 && m_document->m_nodes[std::size_t(m_node)].noted) {
        auto const& nodes = m_document->m_nodes;
        std::int32_t found = -1;
        for (auto at = nodes[std::size_t(m_node)].first_child; at >= 0; at = nodes[std::size_t(at)].next) {
            auto const& node = nodes[std::size_t(at)];
            if (node.plain_key ? same_bytes(node.key, key) : key_equals(node.key, key))
                found = at;
        }
        if (found < 0)
            return std::nullopt;
        return Skim(nodes[std::size_t(found)].value, m_document, found);
    }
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

std::optional<std::string> Skim::readable_string() const
{
    if (!is_string())
        return std::nullopt;
    auto contents = m_raw.substr(1, m_raw.size() - 2);
    std::string out;
    out.reserve(contents.size());
    char const* p = contents.data();
    char const* end = p + contents.size();
    // The runs between escapes are copied as they stand: they are known to be text.
    while (p < end) {
        auto const* slash = static_cast<char const*>(std::memchr(p, '\\', std::size_t(end - p)));
        if (!slash) {
            out.append(p, end);
            break;
        }
        out.append(p, slash);
        auto past = tokens::read_escape(reinterpret_cast<Byte const*>(slash), reinterpret_cast<Byte const*>(end), out);
        if (!past)
            return string();
        p = reinterpret_cast<char const*>(*past);
    }
    return out;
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
        m_plain_key = node.plain_key;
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

bool SkimItems::escaped_key_is(std::string_view key) const { return key_equals(m_key, key); }

std::optional<std::string> SkimItems::key() const { return decode(m_key); }

}
