#pragma once

// The agent's session ids: 1 to 128 ASCII letters, digits, "-" and "_". Every file name made from
// a session id is checked with this first.

#include <algorithm>
#include <string_view>

namespace ostley::sessions {

inline bool is_session_id_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

inline bool is_session_id(std::string_view id)
{
    return !id.empty() && id.size() <= 128 && std::ranges::all_of(id, is_session_id_char);
}

}
