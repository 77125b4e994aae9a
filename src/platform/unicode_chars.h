#pragma once

// The Unicode tables the program reads characters by (letters, numbers, categories, case), taken
// from GLib so that no file outside platform/ includes it.

#include <cstdint>
#include <string>
#include <string_view>

namespace ostley::platform {

// The general categories the program tells apart; every other category is Other.
enum class CharCategory : std::uint8_t {
    Control,
    Format,
    Unassigned,
    PrivateUse,
    Surrogate,
    DecimalNumber,
    LetterNumber,
    OtherNumber,
    LineSeparator,
    ParagraphSeparator,
    SpaceSeparator,
    Other,
};

// The general category of `c`.
CharCategory char_category(char32_t c);
// Whether `c` is a letter (any of the L categories).
bool is_letter(char32_t c);
// Whether `c` is a letter or a number (the L and N categories).
bool is_letter_or_number(char32_t c);

// The full upper and lower case of valid UTF-8 text (special casings included, so one character
// may become several). Text that is not valid UTF-8 or holds a NUL is answered unchanged.
std::string upper_case(std::string_view text);
std::string lower_case(std::string_view text);

}
