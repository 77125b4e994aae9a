#pragma once

#include "base/vector_width.h"

#include <cstddef>
#include <string_view>

namespace ostley {

// Whether the bytes are well-formed UTF-8: shortest forms only, no surrogates, nothing past U+10FFFF.
// A NUL byte is a valid character here.
bool is_utf8(std::string_view text);
// The same with vectors no wider than `width`.
bool is_utf8(std::string_view text, VectorWidth width);

// The length of the well-formed UTF-8 sequence of the character at `p` (1 for ASCII); 0 when there is
// none before `end`.
std::size_t utf8_sequence_at(unsigned char const* p, unsigned char const* end);

}
