#pragma once

#include <string_view>

namespace ostley {

// Whether the bytes are well-formed UTF-8: shortest forms only, no surrogates, nothing past U+10FFFF.
// A NUL byte is a valid character here.
bool is_utf8(std::string_view text);

}
