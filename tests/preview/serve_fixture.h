#pragma once

#include "platform/read_file.h"
#include "preview/browser.h"
#include "preview_fixture.h"

#include <fmt/format.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// Real node dev servers on loopback ports, started from tests/preview/fixtures/serve.mjs.
class ServeFixture : public PreviewFixture {
protected:
    // Shared by every test process of the machine, whatever temporary folder each is given.
    static constexpr char const* claims_folder = "/tmp/ostley-test-ports";

    static int unbound_port()
    {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        return ntohs(address.sin_port);
    }

    // A loopback port that was free when asked and that no other test process has taken since: the
    // tests run side by side, and two of them given the same port by the system each start a server
    // on it, where the second one's captures then show the first one's pages. Each port handed out
    // is claimed by a lock on a file that this process holds until it ends.
    static int free_port()
    {
        std::filesystem::create_directories(claims_folder);
        for (int attempt = 0;; ++attempt) {
            int port = unbound_port();
            int claim = ::open(fmt::format("{}/{}", claims_folder, port).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (claim >= 0 && ::flock(claim, LOCK_EX | LOCK_NB) == 0)
                return port; // the descriptor stays open: the claim holds while this process runs
            if (claim >= 0)
                ::close(claim);
            if (attempt == 100)
                return port;
        }
    }

    static std::string serve_command(int port, std::string_view options = "")
    {
        std::string command = fmt::format("node {}/preview/fixtures/serve.mjs --port {}", OSTLEY_TESTS_DIR, port);
        if (!options.empty())
            command += fmt::format(" {}", options);
        return command;
    }

    static std::string url_of(int port) { return fmt::format("http://127.0.0.1:{}/", port); }

    // A served folder holding one page.
    std::filesystem::path site(std::string_view name, std::string_view html)
    {
        auto folder = home.path() / name;
        write_file(folder / "index.html", html);
        return folder;
    }

    std::string args(std::string_view key, std::filesystem::path const& dir, std::string_view serve, std::string_view url)
    {
        std::string keyed = key.empty() ? "" : fmt::format(R"("key":{},)", quoted(key));
        return fmt::format(R"({{{}"dir":{},"serve":{},"url":{}}})", keyed, quoted(dir.string()), quoted(serve), quoted(url));
    }

    ostley::preview::WebServers& servers() { return *shell.state().get<ostley::preview::WebServers>(); }

    // The process group of the server recorded under the key.
    int server_group(std::string_view key)
    {
        std::lock_guard lock(servers().mutex);
        auto it = servers().servers.find(key);
        return it == servers().servers.end() ? -1 : it->second.child.pid();
    }

    // Whether any process of the group still runs.
    static bool group_alive(int group) { return ostley::platform::process_group_alive(group); }

    // Whether a fixture server for the port still runs (a port alone may pass to another test's listener).
    static bool serving_on(int port)
    {
        std::string wanted = std::string("--port") + '\0' + std::to_string(port) + '\0';
        for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
            // Read with no stream: a process that ends meanwhile fails the read (ESRCH), and a
            // stream's buffer throws that out of the test.
            std::string text = ostley::platform::read_whole_file(entry.path() / "cmdline").value_or("");
            if (text.find("serve.mjs") != std::string::npos && text.find(wanted) != std::string::npos)
                return true;
        }
        return false;
    }

    void TearDown() override { ostley::browser::stop_all_web_servers(servers()); }
};
