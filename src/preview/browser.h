#pragma once

#include <mutex>

namespace ostley::browser {

// Static and dev servers started for previews, by key.
struct WebServers {
    std::mutex mutex;
};

// Empties the table of preview servers, ending each server's process tree and waiting for it.
// FIXME: the table holds nothing until preview servers land.
inline void stop_all_web_servers(WebServers& servers)
{
    std::lock_guard lock(servers.mutex);
}

}
