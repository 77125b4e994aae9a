#pragma once

// The user's settings and the clone location, both kept in ~/.nestrel/ostley/settings.json. The
// settings are read through a process-wide cache; the clone location is read and stored directly.

#include "base/result.h"
#include "shell/settings_records.h"

#include <string>

namespace ostley::shell {

// The settings; the defaults whenever the file is missing, unreadable or malformed. Never fails.
Settings read_settings();

// Stores the four settings keys, keeping every other key of the file, and then the cache.
Result<Settings> write_settings(Settings settings);

// The commands.
Settings get_ostley_settings();
Result<Settings> set_ostley_settings(Settings settings);
Result<std::string> get_default_repos_dir();
Result<void> set_default_repos_dir(std::string dir);

namespace detail {
// Empties the cache, so that a test can point HOME elsewhere and read afresh.
void forget_cached_settings();
}

}
