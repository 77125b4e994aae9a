#pragma once

// The one JSON tokeniser: white space, literals, numbers and strings by the reader's grammar, each
// with the reader's error text and the place it was found. The value reader (reader.cpp) builds its
// tree from these tokens and the skim (skim.h) notes where they lie; both read one grammar.
//
// Positions are byte pointers into the text. A failure's `after` is just past the byte it was
// found at (the end of the text when it ran out), which the reader turns into its line and column.

#include "base/ascii.h"
#include "base/utf8.h"
#include "json/value.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>

namespace ostley::json::tokens {

using Byte = unsigned char;

struct Failure {
    char const* message;
    Byte const* after;
};

template<typename T>
using Read = std::expected<T, Failure>;

// The reader's limit on nested arrays and objects.
inline constexpr int max_depth = 127;

inline bool is_ws(Byte c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline bool is_digit(Byte c) { return c >= '0' && c <= '9'; }

inline Byte const* skip_ws(Byte const* p, Byte const* end)
{
    while (p < end && is_ws(*p))
        ++p;
    return p;
}

// A failure at the byte under `p` (counted as read), or at the end of the text.
inline std::unexpected<Failure> fail_at_byte(Byte const* p, Byte const* end, char const* message)
{
    return std::unexpected(Failure { message, p < end ? p + 1 : end });
}

// The literal `word` ("true", "false" or "null") whose first byte is at `p`: just past it.
inline Read<Byte const*> read_literal(Byte const* p, Byte const* end, std::string_view word)
{
    ++p;
    for (char w : word.substr(1)) {
        if (p == end)
            return fail_at_byte(p, end, "EOF while parsing a value");
        if (*p != Byte(w))
            return fail_at_byte(p, end, "expected ident");
        ++p;
    }
    return p;
}

// Where a number's parts end: its integer digits, and the whole number.
struct NumberSpan {
    Byte const* start;
    Byte const* integer_end;
    Byte const* end;
    bool is_float { false }; // it has a fraction or an exponent
};

// The number whose first byte is at `p`, by the grammar (no leading zero, digits after "." and "e").
inline Read<NumberSpan> scan_number(Byte const* p, Byte const* end)
{
    NumberSpan span { p, p, p };
    if (*p == '-')
        ++p;
    if (p == end)
        return fail_at_byte(p, end, "EOF while parsing a value");
    if (*p == '0') {
        ++p;
        if (p < end && is_digit(*p))
            return fail_at_byte(p, end, "invalid number");
    } else if (*p >= '1' && *p <= '9') {
        while (p < end && is_digit(*p))
            ++p;
    } else {
        return fail_at_byte(p, end, "invalid number");
    }
    span.integer_end = p;
    auto digits_after = [&]() -> Read<void> {
        if (p == end || !is_digit(*p))
            return fail_at_byte(p, end, p == end ? "EOF while parsing a value" : "invalid number");
        while (p < end && is_digit(*p))
            ++p;
        return {};
    };
    if (p < end && *p == '.') {
        span.is_float = true;
        ++p;
        if (auto digits = digits_after(); !digits)
            return std::unexpected(digits.error());
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        span.is_float = true;
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        if (auto digits = digits_after(); !digits)
            return std::unexpected(digits.error());
    }
    span.end = p;
    return span;
}

// Whether an out-of-range number is too large (rather than too small) for a double.
bool number_overflows(Byte const* p, Byte const* end);

// A scanned number's value: an integer that fits 64 bits as one, "-0", wider integers, fractions
// and exponents as a double; one too large for a double fails, one too small reads as zero.
inline Read<Value> number_value(NumberSpan const& span, Byte const* text_end)
{
    bool negative = *span.start == '-';
    if (!span.is_float) {
        auto digits = reinterpret_cast<char const*>(negative ? span.start + 1 : span.start);
        std::uint64_t magnitude = 0;
        auto [ptr, ec] = std::from_chars(digits, reinterpret_cast<char const*>(span.integer_end), magnitude);
        (void)ptr;
        if (ec == std::errc()) {
            if (!negative)
                return Value(magnitude);
            // "-0" and magnitudes past i64 become doubles, as the widely used readers do.
            if (magnitude != 0 && magnitude <= std::uint64_t(INT64_MAX) + 1)
                return Value(std::int64_t(0 - magnitude));
        }
    }
    double d = 0;
    auto [ptr, ec] = std::from_chars(reinterpret_cast<char const*>(span.start), reinterpret_cast<char const*>(span.end), d);
    (void)ptr;
    if (ec == std::errc::result_out_of_range) {
        if (number_overflows(span.start, span.end))
            return std::unexpected(Failure { "number out of range", span.end });
        d = negative ? -0.0 : 0.0;
    } else if (ec != std::errc()) {
        return fail_at_byte(span.end, text_end, "invalid number");
    }
    return Value(d);
}

// Whether any of eight bytes ends a plain run of string text: a quote, a backslash, a control
// character or the start of a multi-byte character. May also answer true for a plain byte that
// follows one of those, which only sends the caller to its byte loop a little early.
inline bool word_needs_look(std::uint64_t w)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    auto has_zero = [&](std::uint64_t x) { return (x - ones) & ~x & highs; };
    std::uint64_t control = (w - 0x2020202020202020ULL) & ~w & highs;
    return ((w & highs) | control | has_zero(w ^ (ones * '"')) | has_zero(w ^ (ones * '\\'))) != 0;
}

void append_utf8(std::string& out, std::uint32_t code_point);

// Reads the string whose opening quote is at `p`, appending its text to `out`: just past the
// closing quote. A control character, a bad escape, an unpaired surrogate and bytes that are not
// UTF-8 fail.
Read<Byte const*> read_string(Byte const* p, Byte const* end, std::string& out);

// Reads the escape whose backslash is at `p`, appending the character it stands for to `out`:
// just past the escape. A bad escape and an unpaired surrogate fail.
Read<Byte const*> read_escape(Byte const* p, Byte const* end, std::string& out);

// Just past the closing quote of the string whose opening quote is at `p`, without checking what
// lies between; nothing when the text ends first. The fast path of a reader that decodes a string
// only when asked.
Byte const* string_end(Byte const* p, Byte const* end);

}
