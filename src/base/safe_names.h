#pragma once

// Names taken from the page or from a folder listing that may stand as one path component (flow ids,
// run ids, plan names, evidence ids, cleanup targets).

#include <string_view>

namespace ostley {

// 1 to 128 bytes of ASCII letters, digits, "-", "." and "_", beginning with a letter or digit and
// holding no "..".
bool is_safe_name(std::string_view name);

}
