#pragma once

namespace ostley::tasks {

// Restores the saved task table at start-up.
// FIXME: empty until the task registry lands.
inline void load_saved_tasks() { }

}
