#include "preview/browser.h"

#include "preview/http_url.h"
#include "preview/served.h"
#include "preview/server_records.h"

#include <fmt/format.h>

#include <thread>

namespace ostley::preview {

namespace {

    void end_server(DevServer& server)
    {
        int group = server.child.pid();
        server.child.kill_tree();
        server.child.close_stdin();
        (void)server.child.wait();
        platform::wait_for_group_end(group, std::chrono::seconds(2));
        forget_started_server(server.child.id());
    }

    std::string_view without_trailing_slashes(std::string_view text)
    {
        while (text.ends_with('/'))
            text.remove_suffix(1);
        return text;
    }

    bool running(platform::Child const& child)
    {
        auto exited = child.peek_exit();
        return exited && !*exited;
    }

    // Whether the registry's server under `key` is at `port`: a new start under the key ends it first.
    bool key_serves_port(WebServers& servers, std::string_view key, std::uint16_t port)
    {
        std::lock_guard lock(servers.mutex);
        auto it = servers.servers.find(key);
        if (it == servers.servers.end())
            return false;
        auto own = parse_http_url(it->second.url);
        return own && own->port == port;
    }

}

void record_web_server(WebServers& servers, std::string const& key, DevServer server)
{
    std::optional<DevServer> replaced;
    {
        std::lock_guard lock(servers.mutex);
        auto [it, inserted] = servers.servers.try_emplace(key, std::move(server));
        if (!inserted) {
            replaced.emplace(std::move(it->second));
            it->second = std::move(server);
        }
    }
    // A server that loses its entry would otherwise run on with nobody to stop it.
    if (replaced)
        end_server(*replaced);
}

ServerState web_server_state(WebServers& servers, std::string_view key, std::optional<std::uint64_t> start)
{
    std::lock_guard lock(servers.mutex);
    auto it = servers.servers.find(key);
    if (it == servers.servers.end() || (start && it->second.start != *start))
        return ServerState::Absent;
    return running(it->second.child) ? ServerState::Running : ServerState::Exited;
}

void stop_web_server(WebServers& servers, std::string_view key, std::optional<std::uint64_t> start)
{
    std::optional<DevServer> removed;
    {
        std::lock_guard lock(servers.mutex);
        auto it = servers.servers.find(key);
        if (it == servers.servers.end() || (start && it->second.start != *start))
            return;
        removed.emplace(std::move(it->second));
        servers.servers.erase(it);
    }
    end_server(*removed);
}

bool serves_folder_at(WebServers& servers, std::string_view folder, std::string_view url)
{
    auto wanted = parse_http_url(url);
    std::lock_guard lock(servers.mutex);
    for (auto const& [key, server] : servers.servers) {
        if (without_trailing_slashes(server.dir) != without_trailing_slashes(folder))
            continue;
        auto own = parse_http_url(server.url);
        if (own.has_value() != wanted.has_value() || (own && own->port != wanted->port))
            continue;
        if (running(server.child))
            return true;
    }
    return false;
}

std::string web_logs_body(WebServers& servers, std::string_view key)
{
    std::lock_guard lock(servers.mutex);
    auto it = servers.servers.find(key);
    if (it == servers.servers.end())
        return "";
    return server_log_text(*it->second.log);
}

Result<std::string> start_dev_server(
    WebServers& servers, std::string const& key, std::string const& dir, std::string const& serve, std::string const& url, std::string const& path)
{
    // The server counts as up once its port answers, so a port that another program holds already
    // would pass its pages off as this project's. A server of this registry for the same key, which
    // is ended next, or for the same folder, which serves the same pages, may hold it.
    if (auto address = parse_http_url(url); address && port_answers(address->host, address->port)
        && !key_serves_port(servers, key, address->port) && !serves_folder_at(servers, dir, url))
        return std::unexpected(port_in_use_error(address->port, "the preview"));
    stop_web_server(servers, key);
    auto prepared = TRY(prepare_dev_command(dir, serve, path));
    auto log = std::make_shared<ServerLog>();
    server_log_push(*log, fmt::format("[ostley] $ {}", prepared.command));
    auto child = TRY(spawn_serve_command(dir, prepared, true));
    note_started_server(child.id());
    // Nobody waits for these readers: they end when the server's pipes close.
    (void)pipe_to_log(child.take_stdout(), log);
    (void)pipe_to_log(child.take_stderr(), log);
    std::uint64_t start = ++servers.last_start;
    record_web_server(servers, key, DevServer { std::move(child), log, dir, url, start });

    int limit = prepared.installs ? 345 : 45;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit);
    std::string reason;
    while (true) {
        if (std::chrono::steady_clock::now() >= deadline) {
            reason = fmt::format("did not come up within {}s", limit);
            break;
        }
        if (auto address = parse_http_url(url); address && port_answers(address->host, address->port))
            return url;
        auto state = web_server_state(servers, key, start);
        if (state == ServerState::Running) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            continue;
        }
        reason = state == ServerState::Absent ? "was stopped before it came up" : "exited before it came up";
        break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Only this start's own server: a later start under the same key keeps its server.
    stop_web_server(servers, key, start);
    return fail(fmt::format("dev server at {} {}. Logs:\n{}", url, reason, server_log_text(*log)));
}

}

namespace ostley::browser {

void stop_all_web_servers(WebServers& servers)
{
    std::lock_guard lock(servers.mutex);
    for (auto& [key, server] : servers.servers)
        preview::end_server(server);
    servers.servers.clear();
}

}
