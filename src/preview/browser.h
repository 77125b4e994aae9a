#pragma once

// The preview dev servers the page starts, by the page's key (the task's workspace folder). Each
// entry owns the serve command's process and its log; the page reads the log and stops the server.

#include "base/result.h"
#include "platform/process.h"
#include "preview/served.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace ostley::preview {

struct DevServer {
    platform::Child child;
    std::shared_ptr<ServerLog> log;
    std::string dir; // as the caller gave it
    std::string url; // as the caller gave it
    std::uint64_t start { 0 }; // which start recorded it
};

enum class ServerState { Running, Exited, Absent };

}

namespace ostley::browser {

// Static and dev servers started for previews, by key.
struct WebServers {
    std::mutex mutex;
    std::map<std::string, preview::DevServer, std::less<>> servers;
    std::atomic<std::uint64_t> last_start { 0 };
};

// Empties the table of preview servers, ending each server's process tree and waiting for it.
void stop_all_web_servers(WebServers& servers);

}

namespace ostley::preview {

using browser::WebServers;

// Puts the entry under the key; a server already recorded there is stopped.
void record_web_server(WebServers& servers, std::string const& key, DevServer server);
// The state of the key's entry; with `start`, an entry of another start counts as absent.
ServerState web_server_state(WebServers& servers, std::string_view key, std::optional<std::uint64_t> start = std::nullopt);
// Removes the key's entry (only while it holds `start`, when given) and ends its process tree.
void stop_web_server(WebServers& servers, std::string_view key, std::optional<std::uint64_t> start = std::nullopt);
// Whether a running recorded server serves the folder (trailing "/" ignored) on the URL's port.
bool serves_folder_at(WebServers& servers, std::string_view folder, std::string_view url);
std::string web_logs_body(WebServers& servers, std::string_view key);

// Starts the serve command under the key, recorded, and waits until its URL answers; answers the URL.
Result<std::string> start_dev_server(
    WebServers& servers, std::string const& key, std::string const& dir, std::string const& serve, std::string const& url, std::string const& path);

}
