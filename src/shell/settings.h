#pragma once

// The user's settings and the clone location, both kept in ~/.nestrel/ostley/settings.json. The
// settings are read through a cache, which the application keeps under management (a test builds
// its own); the clone location is read and stored directly.

#include "base/result.h"
#include "platform/webview_shell.h"
#include "shell/settings_records.h"

#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

namespace ostley::shell {

class SettingsCache {
public:
    // The settings; the defaults whenever the file is missing, unreadable or malformed. Never fails.
    Settings read();
    // Stores the four settings keys, keeping every other key of the file, and then the cache.
    Result<Settings> write(Settings settings);

private:
    std::shared_mutex m_lock;
    std::optional<Settings> m_slot;
};

// The application's settings.
Settings read_settings(platform::WebviewShell& app);

// The commands.
Settings get_ostley_settings(std::shared_ptr<SettingsCache> const& cache);
Result<Settings> set_ostley_settings(std::shared_ptr<SettingsCache> const& cache, Settings settings);
Result<std::string> get_default_repos_dir();
Result<void> set_default_repos_dir(std::string dir);

}
