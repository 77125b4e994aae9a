/*
 * Builds the updater's settings from two macros, whose defaults apply only where the build defines
 * none; read_minisign_key refuses the default key text, so such a build takes no updates.
 */
#include "shell/update_settings.h"

#include <cstdlib>

#ifndef OSTLEY_UPDATE_ENDPOINT
#    define OSTLEY_UPDATE_ENDPOINT "https://api.nestrel.ai/ostley/latest.json?target={{target}}&arch={{arch}}&current_version={{current_version}}"
#endif
#ifndef OSTLEY_UPDATE_PUBLIC_KEY
#    define OSTLEY_UPDATE_PUBLIC_KEY "UNSET"
#endif

namespace ostley::shell {

UpdaterSettings configured_updater_settings()
{
    UpdaterSettings settings { OSTLEY_UPDATE_ENDPOINT, OSTLEY_UPDATE_PUBLIC_KEY };
#ifdef OSTLEY_UPDATER_TEST_DOOR
    // An empty variable counts as unset and leaves the build's value.
    if (char const* endpoint = std::getenv("OSTLEY_TEST_UPDATE_ENDPOINT"); endpoint && *endpoint)
        settings.endpoint = endpoint;
    if (char const* key = std::getenv("OSTLEY_TEST_UPDATE_PUBLIC_KEY"); key && *key)
        settings.public_key = key;
#endif
    return settings;
}

}
