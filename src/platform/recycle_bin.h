#pragma once

#include "base/result.h"

#include <filesystem>

namespace ostley::platform {

// Moves a file or folder into the user's recycle bin (the freedesktop trash), from where the user
// can restore it; the error is the system's text.
Result<void> move_to_recycle_bin(std::filesystem::path const& path);

// Moves the file at `path` into the user's recycle bin in one rename, recorded as deleted from
// `origin`, so restoring it puts it back there while it never lies at `origin` meanwhile. The
// recycle bin's record is written first (a kill between the two leaves a record without a file,
// which the recycle bin ignores). Where the recycle bin is on another file system, the file is
// recycled from where it is, recorded as deleted from there.
Result<void> move_to_recycle_bin_as(std::filesystem::path const& path, std::filesystem::path const& origin);

}
