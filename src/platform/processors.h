#pragma once

// How many processors this thread may run on: those of its affinity mask (`taskset`, a container's
// CPU set), which may be fewer than the machine has.

namespace ostley::platform {

// At least 1.
unsigned usable_processors();

}
