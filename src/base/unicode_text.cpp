/*
 * Reads and writes UTF-8 by hand: the lead byte gives a sequence's length, and the payload bits of
 * its bytes are joined into one scalar value. Validation looks at every byte, and `decode_utf8`
 * runs it before decoding; the trimming functions decode without it and so rely on valid input.
 * Counting and cutting only class bytes and build no scalar values. The functions share no state,
 * and the views they return point into the caller's text, which must outlive them.
 */
#include "base/unicode_text.h"

#include <cstdint>

namespace ostley {

namespace {

    // The byte length of the sequence a lead byte starts (valid UTF-8 assumed).
    std::size_t sequence_length(unsigned char lead)
    {
        if (lead < 0x80)
            return 1;
        if (lead >> 5 == 0x6)
            return 2;
        if (lead >> 4 == 0xe)
            return 3;
        return 4;
    }

    char32_t decode_at(std::string_view text, std::size_t at, std::size_t length)
    {
        auto byte = [&](std::size_t i) { return char32_t(static_cast<unsigned char>(text[at + i])); };
        switch (length) {
        case 1:
            return byte(0);
        case 2:
            return (byte(0) & 0x1f) << 6 | (byte(1) & 0x3f);
        case 3:
            // The bytes E2 82 AC give 0x2000 | 0x80 | 0x2C, which is U+20AC.
            return (byte(0) & 0x0f) << 12 | (byte(1) & 0x3f) << 6 | (byte(2) & 0x3f);
        default:
            return (byte(0) & 0x07) << 18 | (byte(1) & 0x3f) << 12 | (byte(2) & 0x3f) << 6 | (byte(3) & 0x3f);
        }
    }

    // The start of the last scalar value ending at `end`.
    std::size_t previous_start(std::string_view text, std::size_t end)
    {
        std::size_t at = end - 1;
        // Continuation bytes have the form 10xxxxxx, so the walk back stops at the first byte that
        // is not one, or at the start of the text. `end` must be above 0.
        while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80)
            --at;
        return at;
    }

}

// GLib's validator refuses NUL, which is valid UTF-8 (and must be seen to be refused by name).
bool is_valid_utf8(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x80) {
            ++at;
            continue;
        }
        std::size_t length = 0;
        // The smallest value that needs this length. E0 80 AF decodes to 0x2F, below 0x800, and is
        // refused as an overlong form.
        char32_t low = 0;
        // The leads C0 and C1 could only start overlong forms of ASCII, so the range begins at C2.
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
            low = 0x80;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            low = 0x800;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            low = 0x10000;
        } else {
            return false;
        }
        // Must come before the loop and the decoding, which read `length` bytes without a bounds
        // check of their own.
        if (at + length > text.size())
            return false;
        for (std::size_t i = 1; i < length; ++i) {
            if ((static_cast<unsigned char>(text[at + i]) & 0xc0) != 0x80)
                return false;
        }
        char32_t c = decode_at(text, at, length);
        // The lead ranges alone let some bad values through: F4 90 80 80 decodes to 0x110000, and
        // ED A0 80 to the surrogate 0xD800.
        if (c < low || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
            return false;
        at += length;
    }
    return true;
}

std::optional<std::vector<char32_t>> decode_utf8(std::string_view text)
{
    if (!is_valid_utf8(text))
        return std::nullopt;
    std::vector<char32_t> out;
    for (std::size_t at = 0; at < text.size();) {
        // No bounds check is needed here, since validation has shown every sequence to be
        // complete.
        auto length = sequence_length(static_cast<unsigned char>(text[at]));
        out.push_back(decode_at(text, at, length));
        at += length;
    }
    return out;
}

void append_utf8(std::string& out, char32_t c)
{
    auto const value = std::uint32_t(c);
    if (value < 0x80) {
        out += char(value);
    } else if (value < 0x800) {
        // U+00E9 is written as C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
        out += char(0xc0 | (value >> 6));
        out += char(0x80 | (value & 0x3f));
    } else if (value < 0x10000) {
        out += char(0xe0 | (value >> 12));
        out += char(0x80 | ((value >> 6) & 0x3f));
        out += char(0x80 | (value & 0x3f));
    } else if (value < 0x200000) {
        out += char(0xf0 | (value >> 18));
        out += char(0x80 | ((value >> 12) & 0x3f));
        out += char(0x80 | ((value >> 6) & 0x3f));
        out += char(0x80 | (value & 0x3f));
    } else if (value < 0x4000000) {
        // GLib's encoder wrote values past Unicode in the old five- and six-byte forms; kept.
        out += char(0xf8 | (value >> 24));
        out += char(0x80 | ((value >> 18) & 0x3f));
        out += char(0x80 | ((value >> 12) & 0x3f));
        out += char(0x80 | ((value >> 6) & 0x3f));
        out += char(0x80 | (value & 0x3f));
    } else {
        out += char(0xfc | ((value >> 30) & 0x01));
        out += char(0x80 | ((value >> 24) & 0x3f));
        out += char(0x80 | ((value >> 18) & 0x3f));
        out += char(0x80 | ((value >> 12) & 0x3f));
        out += char(0x80 | ((value >> 6) & 0x3f));
        out += char(0x80 | (value & 0x3f));
    }
}

bool is_unicode_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

std::string_view trim_unicode(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        auto length = sequence_length(static_cast<unsigned char>(text[start]));
        if (!is_unicode_white_space(decode_at(text, start, length)))
            break;
        start += length;
    }
    std::size_t end = text.size();
    // Stopping at `start` makes text of white space alone come out empty, and keeps `end` above 0
    // for `previous_start`.
    while (end > start) {
        auto at = previous_start(text, end);
        if (!is_unicode_white_space(decode_at(text, at, end - at)))
            break;
        end = at;
    }
    return text.substr(start, end - start);
}

std::string_view trim_unicode_end(std::string_view text)
{
    std::size_t end = text.size();
    while (end > 0) {
        auto at = previous_start(text, end);
        if (!is_unicode_white_space(decode_at(text, at, end - at)))
            break;
        end = at;
    }
    return text.substr(0, end);
}

std::size_t scalar_count(std::string_view text)
{
    std::size_t count = 0;
    // Each character has exactly one byte that is not a continuation, so counting those needs no
    // decoding.
    for (unsigned char byte : text)
        count += (byte & 0xc0) != 0x80;
    return count;
}

std::string first_characters(std::string_view text, std::size_t count)
{
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
        // Takes one byte, then the continuations behind it, so the cut never falls inside a
        // character and `at` never passes the end.
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return std::string(text.substr(0, at));
}

std::string_view scalar_prefix(std::string_view text, std::size_t count)
{
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size() && seen < count; ++seen)
        at += sequence_length(static_cast<unsigned char>(text[at]));
    // A lead byte at the end of cut text can promise more bytes than are left, which would carry
    // `at` past the size.
    return text.substr(0, std::min(at, text.size()));
}

}
