/*
 * Checks a name byte by byte against a short ASCII list, so a slash or any non-ASCII byte refuses
 * it.
 */
#include "base/safe_names.h"

namespace ostley {

namespace {

    bool is_ascii_alphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}

bool is_safe_name(std::string_view name)
{
    if (name.empty() || name.size() > 128 || !is_ascii_alphanumeric(name.front()))
        return false;
    for (char c : name)
        if (!is_ascii_alphanumeric(c) && c != '-' && c != '.' && c != '_')
            return false;
    // Single dots pass: "v1.2" is accepted, "a..b" is not.
    return name.find("..") == std::string_view::npos;
}

}
