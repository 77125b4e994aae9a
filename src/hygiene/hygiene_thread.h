#pragma once

namespace ostley::hygiene {

// Starts the daily hygiene thread "vemra-hygiene", at most once per process.
// FIXME: empty until the daily pass lands.
inline void hygiene_thread_start() { }

}
