/*
 * Translates GLib's character tables into the program's own enum, bools and strings. Both case
 * functions go through converted, which takes the GLib function as a parameter and owns the checks
 * and the freeing.
 */
#include "platform/unicode_chars.h"

#include "base/utf8.h"

#include <glib.h>

namespace ostley::platform {

CharCategory char_category(char32_t c)
{
    switch (g_unichar_type(gunichar(c))) {
    case G_UNICODE_CONTROL:
        return CharCategory::Control;
    case G_UNICODE_FORMAT:
        return CharCategory::Format;
    case G_UNICODE_UNASSIGNED:
        return CharCategory::Unassigned;
    case G_UNICODE_PRIVATE_USE:
        return CharCategory::PrivateUse;
    case G_UNICODE_SURROGATE:
        return CharCategory::Surrogate;
    case G_UNICODE_DECIMAL_NUMBER:
        return CharCategory::DecimalNumber;
    case G_UNICODE_LETTER_NUMBER:
        return CharCategory::LetterNumber;
    case G_UNICODE_OTHER_NUMBER:
        return CharCategory::OtherNumber;
    case G_UNICODE_LINE_SEPARATOR:
        return CharCategory::LineSeparator;
    case G_UNICODE_PARAGRAPH_SEPARATOR:
        return CharCategory::ParagraphSeparator;
    case G_UNICODE_SPACE_SEPARATOR:
        return CharCategory::SpaceSeparator;
    // Letters, marks, punctuation and symbols all end up here: 'A' gives Other, '5' DecimalNumber.
    default:
        return CharCategory::Other;
    }
}

bool is_letter(char32_t c) { return g_unichar_isalpha(gunichar(c)); }

bool is_letter_or_number(char32_t c) { return g_unichar_isalnum(gunichar(c)); }

namespace {

    template<typename Convert>
    std::string converted(std::string_view text, Convert convert)
    {
        // GLib's case functions need valid UTF-8, and the result is read as a C string, so text
        // after a NUL would be lost.
        if (!is_utf8(text) || text.find('\0') != std::string_view::npos)
            return std::string(text);
        // The length is passed because a string_view need not end in a NUL.
        gchar* changed = convert(text.data(), gssize(text.size()));
        std::string result = changed ? changed : std::string(text);
        g_free(changed);
        return result;
    }

}

// GLib follows the current locale: "i" becomes "I", but a dotted capital in a Turkish one.
std::string upper_case(std::string_view text) { return converted(text, g_utf8_strup); }

std::string lower_case(std::string_view text) { return converted(text, g_utf8_strdown); }

}
