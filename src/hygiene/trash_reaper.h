#pragma once

namespace ostley::hygiene {

// Starts the trash reaper's background thread.
// FIXME: empty until the trash reaper lands.
inline void start_trash_reaper() { }

}
