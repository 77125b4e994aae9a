#pragma once

// Installing an update over the program's own install. `cmake --install` lays the program out in a
// folder of the user's as
//
//     <prefix>/lib/vemra-ostley/<version>/vemra-ostley     the executable (and web-process/ beside it)
//     <prefix>/lib/vemra-ostley/current -> <version>       the version in use
//     <prefix>/bin/vemra-ostley -> ../lib/vemra-ostley/current/vemra-ostley
//
// An update is downloaded with progress, its minisign signature checked under the configured key,
// and only then unpacked into a new version folder beside the running one; one rename of a new
// "current" link over the old one switches to it, so a crash at any step before leaves the running
// version in use, and after it the new one. A program installed elsewhere (by the system's package
// manager, or run from a build folder) is not replaced: the answer says where to update it instead.

#include "base/result.h"
#include "shell/update_settings.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::shell {

inline constexpr std::string_view update_executable_name = "vemra-ostley";
inline constexpr std::string_view current_link_name = "current";

// The install the executable at `executable` (its real path) belongs to.
struct InstallLayout {
    std::filesystem::path root; // holds the version folders and the "current" link
    std::string running;        // the running executable's version folder
    std::string current;        // what "current" names
};

// The layout of an install in the form above, nothing when `executable` is not in one.
std::optional<InstallLayout> install_layout(std::filesystem::path const& executable);

// The layout when the running program is the user's to replace, else the words why not.
Result<InstallLayout> replaceable_install(std::filesystem::path const& executable);

struct InstallRequest {
    UpdaterSettings settings;
    std::string current_version; // the running version
    std::string version;         // the version the page was offered
    std::filesystem::path executable;
    // The `update-progress` payloads, as JSON texts: the download's bytes, then its verification and
    // unpacking.
    std::function<void(std::string payload_json)> progress;
    // Told at the named steps ("unpacking" after the first file, "unpacked", "switching" just before
    // the rename), so a test can end the process there.
    std::function<void(std::string_view step)> at_step;
};

// Downloads, verifies and installs `version`; on any failure the installed program is as it was.
Result<void> install_update(InstallRequest const& request);

// After an update switched the install away from the running version, the new version's
// executable, which a restart starts instead of this one; nothing otherwise.
std::optional<std::filesystem::path> relaunch_target(std::filesystem::path const& executable);

}
