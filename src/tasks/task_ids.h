#pragma once

#include <string_view>

namespace ostley::tasks {

// 1 to 64 characters, each an ASCII letter, a digit, "-" or "_".
constexpr bool valid_task_id(std::string_view id)
{
    if (id.empty() || id.size() > 64)
        return false;
    for (char c : id) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

}
