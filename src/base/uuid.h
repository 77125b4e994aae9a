#pragma once

#include <string>
#include <string_view>

namespace ostley {

// The version-4 UUID text (8-4-4-4-12 lower-case hex) of 16 bytes, marked as version 4, variant 1;
// fewer bytes are padded with zeros, further ones ignored.
std::string uuid_v4_text(std::string_view bytes);

}
