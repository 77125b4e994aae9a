#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::commands {

// Drops the Windows verbatim prefix: `\\?\UNC\server\share` becomes `\\server\share`, `\\?\C:\x`
// becomes `C:\x`; anything else stays as it is.
std::string strip_verbatim_prefix(std::string path);

// One item per path, in order: its canonical absolute form (links followed, `.` and `..` gone), or
// nothing when it cannot be resolved or is not valid UTF-8. Never fails as a whole.
std::vector<std::optional<std::string>> canonicalize_paths(std::vector<std::string> const& paths);

}
