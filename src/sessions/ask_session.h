#pragma once

#include <mutex>

namespace ostley::ask_session {

// Running ask sessions by id, with their child's stdin.
struct AskProcs {
    std::mutex mutex;
};

}
