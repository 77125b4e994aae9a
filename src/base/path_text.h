#pragma once

// Paths kept as text, for code that walks many of them and never needs their parts.

#include <string>
#include <string_view>

namespace ostley {

// `name` (an entry's name or a relative path, never absolute) below `folder`, as
// `std::filesystem::path(folder) / name` writes it: a slash between the two unless `folder` is empty
// or ends with one.
inline std::string joined_path(std::string_view folder, std::string_view name)
{
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path += folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += name;
    return path;
}

}
