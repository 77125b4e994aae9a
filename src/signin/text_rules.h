#pragma once

// Small text rules the sign-in modules share.

#include <cstddef>
#include <string_view>

namespace ostley::signin {

// UTF-8 text; a NUL byte is a character like any other.
bool is_utf8_text(std::string_view bytes);

// Without ASCII white space (space, tab, line feed, carriage return, form feed, vertical tab) at either end.
std::string_view trim_white(std::string_view text);

// The length in characters (code points) of UTF-8 text, and the first `count` characters of it.
std::size_t character_count(std::string_view text);
std::string_view first_characters(std::string_view text, std::size_t count);

}
