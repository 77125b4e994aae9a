#pragma once

#include <mutex>

namespace ostley::browser {

// Static and dev servers started for previews, by key.
struct WebServers {
    std::mutex mutex;
};

}
