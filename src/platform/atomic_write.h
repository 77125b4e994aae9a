#pragma once

#include "base/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace ostley {

// Replaces `target` with `bytes` in one step: missing parent folders are created, the folder is
// opened once and every later step is made relative to that handle, so the folder cannot be swapped
// for another one midway. The bytes go to a new sibling "." + name + "." + pid + "." + sixteen random
// hexadecimal digits + ".tmp", created only if absent and never through a link, which is flushed to
// disk and renamed over the target. Readers see the old file or the new one, never a part.
// Temporaries of the same target left by a writer that is no longer running (a crash, a kill) are
// removed first. On failure the temporary file is removed and the error is the system's text; a path
// without a parent folder gives "no parent dir".
Result<void> write_atomic(std::filesystem::path const& target, std::string_view bytes);

}

namespace ostley::platform {

// The same within an open folder, `name` one entry of it; no folder is made.
Result<void> write_atomic_in(int folder, std::string const& name, std::string_view bytes);

}
