#pragma once

// Private working folders for browser profiles, screenshots and captures: made with mkdtemp (mode
// 0700) under $XDG_RUNTIME_DIR when it is set, else under the user's cache folder, never with a
// predictable name in the shared temporary folder.

#include "base/result.h"

#include <string>
#include <string_view>

namespace ostley::platform {

// The folder new private folders are made in: $XDG_RUNTIME_DIR when it is an absolute path, else
// $XDG_CACHE_HOME (absolute) or <home>/.cache, each with "vemra-ostley" added and made 0700.
Result<std::string> private_base_folder();

// A new, empty folder "<base>/<prefix>XXXXXX" of mode 0700.
Result<std::string> make_private_folder(std::string_view prefix);

// A new, empty file created with O_CREAT | O_EXCL in `folder` under `name`, mode 0600; fails when
// the name exists.
Result<void> create_new_file(std::string const& path);

}
