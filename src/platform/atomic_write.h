#pragma once

#include "base/result.h"

#include <filesystem>
#include <string_view>

namespace ostley {

// Replaces `target` with `bytes` in one step: missing parent folders are created, the bytes go to
// a new sibling "." + name + "." + pid + "." + the number of this write + ".tmp", which is flushed
// to disk and renamed over the target. Readers see the old file or the new one, never a part. On
// failure the temporary file is removed and the error is the system's text; a path without a
// parent folder gives "no parent dir".
// Writes of the same target from several threads of this process take turns.
Result<void> write_atomic(std::filesystem::path const& target, std::string_view bytes);

}
