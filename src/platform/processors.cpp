/*
 * Counts the processors in the thread's affinity mask, or takes the hardware count, raised to 1
 * when unknown.
 */
#include "platform/processors.h"

#include <sched.h>
#include <thread>

namespace ostley::platform {

unsigned usable_processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return unsigned(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

}
