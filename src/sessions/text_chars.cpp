#include "sessions/text_chars.h"

#include "base/unicode_text.h"
#include "base/utf8.h"
#include "platform/unicode_chars.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace ostley::sessions {

std::size_t utf8_sequence_length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    return 4;
}

bool is_utf8_text(std::string_view text)
{
    auto const* p = reinterpret_cast<unsigned char const*>(text.data());
    auto const* end = p + text.size();
    while (p < end) {
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            if (w & 0x8080808080808080ULL)
                break;
            p += 8;
        }
        if (p == end)
            break;
        if (*p < 0x80) {
            ++p;
            continue;
        }
        auto n = utf8_sequence_at(p, end);
        if (n == 0)
            return false;
        p += n;
    }
    return true;
}

CharAt char_at(std::string_view text, std::size_t at)
{
    if (at >= text.size())
        return {};
    auto const* lead = reinterpret_cast<unsigned char const*>(text.data()) + at;
    // Most characters are ASCII: no sequence to check.
    if (*lead < 0x80)
        return { *lead == 0 ? U'\uFFFD' : char32_t(*lead), 1 };
    std::size_t length = std::min(utf8_sequence_length(*lead), text.size() - at);
    // One whole, valid sequence, decoded in place: this runs for every character of a transcript's
    // texts, where a decoded copy of each would be an allocation per character.
    if (utf8_sequence_at(lead, lead + length) != length)
        return { U'\uFFFD', length };
    char32_t c = length == 2 ? (lead[0] & 0x1fu) : length == 3 ? (lead[0] & 0x0fu) : (lead[0] & 0x07u);
    for (std::size_t i = 1; i < length; ++i)
        c = c << 6 | (lead[i] & 0x3fu);
    return { c, length };
}

CharAt char_before(std::string_view text, std::size_t at)
{
    if (at == 0 || at > text.size())
        return {};
    std::size_t start = at - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    return char_at(text.substr(0, at), start);
}

bool is_alphanumeric(char32_t c)
{
    if (platform::is_letter(c))
        return true;
    switch (platform::char_category(c)) {
    case platform::CharCategory::DecimalNumber:
    case platform::CharCategory::LetterNumber:
    case platform::CharCategory::OtherNumber:
        return true;
    default:
        return false;
    }
}

std::string upper_case_first(std::string_view text)
{
    auto first = char_at(text, 0);
    if (first.length == 0)
        return std::string(text);
    std::string result = platform::upper_case(text.substr(0, first.length));
    result.append(text.substr(first.length));
    return result;
}

}
