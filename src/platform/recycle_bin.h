#pragma once

#include "base/result.h"

#include <filesystem>

namespace ostley::platform {

// Moves a file or folder into the user's recycle bin (the freedesktop trash), from where the user
// can restore it; the error is the system's text.
Result<void> move_to_recycle_bin(std::filesystem::path const& path);

}
