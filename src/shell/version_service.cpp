/*
 * Hands out the version service's origin and manifest key: the choice held for the process when
 * set_version_service has stored one, otherwise the build's pair. One mutex guards that choice,
 * and callers get copies that later changes do not reach.
 */
#include "shell/version_service.h"

#include <mutex>
#include <optional>

#ifndef OSTLEY_VERSION_SERVICE_ORIGIN
#    define OSTLEY_VERSION_SERVICE_ORIGIN "https://api.nestrel.ai"
#endif
#ifndef OSTLEY_MANIFEST_PUBLIC_KEY
#    define OSTLEY_MANIFEST_PUBLIC_KEY "UNSET"
#endif

namespace ostley::shell {

namespace {

    std::mutex service_mutex;
    std::optional<VersionService> chosen;

}

VersionService version_service()
{
    std::lock_guard lock(service_mutex);
    if (chosen)
        return *chosen;
    return { OSTLEY_VERSION_SERVICE_ORIGIN, OSTLEY_MANIFEST_PUBLIC_KEY };
}

void set_version_service(VersionService service)
{
    std::lock_guard lock(service_mutex);
    chosen = std::move(service);
}

void reset_version_service()
{
    std::lock_guard lock(service_mutex);
    chosen.reset();
}

}
