#include "sessions/text_chars.h"

#include <glib.h>

#include <algorithm>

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

CharAt char_at(std::string_view text, std::size_t at)
{
    if (at >= text.size())
        return {};
    std::size_t length = std::min(utf8_sequence_length(static_cast<unsigned char>(text[at])), text.size() - at);
    gunichar c = g_utf8_get_char_validated(text.data() + at, gssize(length));
    if (c == gunichar(-1) || c == gunichar(-2))
        return { U'\uFFFD', length };
    return { char32_t(c), length };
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
    if (g_unichar_isalpha(gunichar(c)))
        return true;
    switch (g_unichar_type(gunichar(c))) {
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER:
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
    gchar* upper = g_utf8_strup(text.data(), gssize(first.length));
    std::string result = upper ? upper : std::string(text.substr(0, first.length));
    g_free(upper);
    result.append(text.substr(first.length));
    return result;
}

}
