#pragma once

// Running tasks and their agents' stdin handles, kept under management for the whole run.

#include <mutex>

namespace ostley::task_slots {

// Running tasks by task id, with their child process.
struct Running {
    std::mutex mutex;
};

// The agent processes' stdin handles by task id.
struct Stdins {
    std::mutex mutex;
};

}
