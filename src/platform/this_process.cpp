/*
 * Asks the system afresh on each call.
 */
#include "platform/this_process.h"

#include <climits>
#include <unistd.h>

namespace ostley::platform {

int this_process_id() { return int(::getpid()); }

bool runs_as_root() { return ::geteuid() == 0; }

std::string host_name()
{
    char name[HOST_NAME_MAX + 1] {};
    // The last byte stays zero, so the name is terminated even when cut.
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

}
