/*
 * Byte-level reading of JSON strings, plus a magnitude test for numbers. One path only finds where
 * a string closes and lets bad contents through; the other decodes the string into UTF-8, copying
 * plain runs whole and handing each backslash to the escape reader. Both step over a backslash
 * together with the byte after it, so they agree on the closing quote of a string that decodes. No
 * state is kept between calls: positions travel as pointers, and decoded text is appended to the
 * caller's string.
 */
#include "json/tokens.h"

namespace ostley::json::tokens {

namespace {

    // Advances the caller's `p`, past all four digits on success and up to the offending byte on
    // failure, which is where the error is then reported.
    Read<std::uint32_t> read_hex4(Byte const*& p, Byte const* end)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            if (p == end)
                return fail_at_byte(p, end, "EOF while parsing a string");
            int digit = hex_value(char(*p));
            if (digit < 0)
                return fail_at_byte(p, end, "invalid escape");
            value = (value << 4) | std::uint32_t(digit);
            ++p;
        }
        return value;
    }

    // Bytes from 0x80 up are left out so that they go through the UTF-8 check instead of being
    // copied unseen.
    bool is_plain(Byte c) { return c >= 0x20 && c != '"' && c != '\\' && c < 0x80; }

}

// Finds the power of ten of the first nonzero digit and adds the written exponent: 0.0012e5 gives
// -3 + 5 = 2, so true. True means only a positive power, not a value beyond a double: 12 gives
// true as well. The range must hold a well-formed number, since the sign and the byte after `e`
// are read without a bounds check.
bool number_overflows(Byte const* p, Byte const* end)
{
    if (*p == '-')
        ++p;
    long long exponent = -1;
    bool leading = true;
    bool in_fraction = false;
    long long fraction_zeros = 0;
    for (; p < end && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            in_fraction = true;
            continue;
        }
        if (leading && *p == '0') {
            if (in_fraction)
                ++fraction_zeros;
            continue;
        }
        if (leading) {
            leading = false;
            exponent = in_fraction ? -fraction_zeros - 1 : 0;
            continue;
        }
        if (!in_fraction)
            ++exponent;
    }
    long long e = 0;
    if (p < end) {
        ++p;
        bool negative = false;
        if (*p == '+' || *p == '-')
            negative = *p++ == '-';
        for (; p < end; ++p) {
            // Further digits are dropped once `e` reaches a billion, so a very long exponent
            // cannot overflow it.
            if (e < 1'000'000'000)
                e = e * 10 + (*p - '0');
        }
        if (negative)
            e = -e;
    }
    return exponent + e > 0;
}

// Does not reject surrogates or values above 0x10FFFF; callers must pass a valid code point. 0xE9
// becomes C3 A9.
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

// `p` must be at the opening quote; the result is just past the closing one. `out` is appended to,
// not cleared, and after a failure still holds what was decoded before it.
Read<Byte const*> read_string(Byte const* p, Byte const* end, std::string& out)
{
    ++p; // the opening quote
    for (;;) {
        auto run = p;
        // Plain text eight bytes at a time, then byte by byte up to what needs a look.
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            if (word_needs_look(w))
                break;
            p += 8;
        }
        while (p < end && is_plain(*p))
            ++p;
        out.append(reinterpret_cast<char const*>(run), std::size_t(p - run));
        if (p == end)
            return fail_at_byte(p, end, "EOF while parsing a string");
        Byte c = *p;
        if (c == '"')
            return p + 1;
        if (c < 0x20)
            return fail_at_byte(p, end, "control character (\\u0000-\\u001F) found while parsing a string");
        if (c >= 0x80) {
            auto n = utf8_sequence_at(p, end);
            if (n == 0)
                return fail_at_byte(p, end, "invalid unicode code point");
            out.append(reinterpret_cast<char const*>(p), n);
            p += n;
            continue;
        }
        // Only a backslash can get here: the plain run and the tests above have taken every other
        // byte.
        auto past = read_escape(p, end, out);
        if (!past)
            return std::unexpected(past.error());
        p = *past;
    }
}

// `out` is touched only once the whole escape has been read, so a failure leaves it as it was.
Read<Byte const*> read_escape(Byte const* p, Byte const* end, std::string& out)
{
    ++p; // the backslash
    if (p == end)
        return fail_at_byte(p, end, "EOF while parsing a string");
    switch (*p++) {
    case '"':
        out.push_back('"');
        return p;
    case '\\':
        out.push_back('\\');
        return p;
    case '/':
        out.push_back('/');
        return p;
    case 'b':
        out.push_back('\b');
        return p;
    case 'f':
        out.push_back('\f');
        return p;
    case 'n':
        out.push_back('\n');
        return p;
    case 'r':
        out.push_back('\r');
        return p;
    case 't':
        out.push_back('\t');
        return p;
    case 'u': {
        auto first = read_hex4(p, end);
        if (!first)
            return std::unexpected(first.error());
        if (*first >= 0xDC00 && *first <= 0xDFFF)
            return std::unexpected(Failure { "lone leading surrogate in hex escape", p });
        if (*first < 0xD800 || *first > 0xDBFF) {
            append_utf8(out, *first);
            return p;
        }
        if (p == end)
            return fail_at_byte(p, end, "EOF while parsing a string");
        if (*p != '\\')
            return fail_at_byte(p, end, "unexpected end of hex escape");
        ++p;
        if (p == end)
            return fail_at_byte(p, end, "EOF while parsing a string");
        if (*p != 'u')
            return fail_at_byte(p, end, "unexpected end of hex escape");
        ++p;
        auto second = read_hex4(p, end);
        if (!second)
            return std::unexpected(second.error());
        if (*second < 0xDC00 || *second > 0xDFFF)
            return std::unexpected(Failure { "lone leading surrogate in hex escape", p });
        // Each half carries ten bits: D83D and DE00 give 0xF600, plus 0x10000 is 0x1F600.
        append_utf8(out, (((*first - 0xD800) << 10) | (*second - 0xDC00)) + 0x10000);
        return p;
    }
    default:
        return std::unexpected(Failure { "invalid escape", p });
    }
}

// Returns the position just past the closing quote, or null when the string never closes.
Byte const* string_end(Byte const* p, Byte const* end)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    auto zero_bytes = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    ++p;
    // The first words of a string (most are keys and short values) are read eight bytes at a time, a
    // quote or a backslash found by the lowest marked byte of the zero-byte test (which is exact), a
    // backslash taking the next byte with it.
    for (int words = 0; words < 4 && end - p >= 8;) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        std::uint64_t marks = zero_bytes(w ^ (ones * '"')) | zero_bytes(w ^ (ones * '\\'));
        if (!marks) {
            p += 8;
            ++words;
            continue;
        }
        // A mark is the top bit of its byte, so a quote in the fourth byte gives 31 / 8 = 3.
        p += std::countr_zero(marks) / 8;
        if (*p == '"')
            return p + 1;
        p += 2;
    }
    if (end - p < 8) {
        while (p < end) {
            if (*p == '"')
                return p + 1;
            // The step of two can pass `end`, which is why the loop tests with `<`.
            p += *p == '\\' ? 2 : 1;
        }
        return nullptr;
    }
    // The rest of a long string is crossed with memchr: `p` stands where no escape is open, so the
    // run of backslashes before a quote, counted from there, tells whether the quote is escaped.
    for (Byte const* from = p; from < end;) {
        auto const* quote = static_cast<Byte const*>(std::memchr(from, '"', std::size_t(end - from)));
        if (!quote)
            return nullptr;
        std::size_t slashes = 0;
        // Two backslashes before the quote are an escaped backslash and the quote closes; with
        // three, the last one escapes the quote.
        while (quote - slashes > p && quote[-1 - long(slashes)] == '\\')
            ++slashes;
        if (slashes % 2 == 0)
            return quote + 1;
        // `p` can stay put, because a later count of backslashes stops at this quote anyway.
        from = quote + 1;
    }
    return nullptr;
}

}
