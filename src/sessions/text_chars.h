#pragma once

// Character-level rules the session texts share: stepping through UTF-8 text by character and the
// Unicode classes the title and request-text rules test. Valid UTF-8 is assumed.

#include <cstddef>
#include <string>
#include <string_view>

namespace ostley::sessions {

// The byte length of the character a UTF-8 lead byte starts.
std::size_t utf8_sequence_length(unsigned char lead);


// Whether the bytes are well-formed UTF-8; runs of ASCII are crossed eight bytes at a time.
bool is_utf8_text(std::string_view text);

struct CharAt {
    char32_t value { 0 };
    std::size_t length { 0 }; // bytes; 0 when there is no character there
};

// The character that starts at byte `at`, or the one that ends just before it.
CharAt char_at(std::string_view text, std::size_t at);
CharAt char_before(std::string_view text, std::size_t at);

// Letters and digits of any script (alphabetic or numeric characters).
bool is_alphanumeric(char32_t c);

// `text` with its first character in upper case by the full mapping (which may give several).
std::string upper_case_first(std::string_view text);

}
