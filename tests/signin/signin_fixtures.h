#pragma once

// Stand-ins for the sign-in tests: a clock whose sleeps take no time, a browser that follows the
// service's redirect to the loopback listener over a real socket, and a clipboard that records.

#include "json/reader.h"
#include "platform/secret_clipboard.h"
#include "signin/handover.h"
#include "signin/signin_clock.h"
#include "support/http_stub.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ostley::testing {

// Real time plus a jump for every sleep: a wait of 30 minutes passes at once, while the time that
// requests really take still counts.
class WarpClock final : public signin::SigninClock {
public:
    Instant now() override { return std::chrono::steady_clock::now() + std::chrono::nanoseconds(m_offset.load()); }
    void sleep_for(std::chrono::milliseconds duration) override
    {
        if (before_sleep)
            before_sleep(duration);
        m_offset += std::chrono::nanoseconds(duration).count();
        std::this_thread::yield();
    }
    // Runs before every sleep, on the sleeping thread: a test re-scripts the service there, or holds
    // a sleep back until it is ready.
    std::function<void(std::chrono::milliseconds)> before_sleep;
    void advance(std::chrono::nanoseconds by) { m_offset += by.count(); }
    std::chrono::milliseconds warped() const { return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(m_offset.load())); }

private:
    std::atomic<long long> m_offset { 0 };
};

// Sends one request line to the loopback listener and answers the whole response.
inline std::string send_to_loopback(std::uint16_t port, std::string const& request)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    std::string response;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char chunk[4096];
        for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;)
            response.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return response;
}

// The browser: records every URL it is asked to open and, when told how, plays the user's part.
class StandInBrowser final : public signin::BrowserOpener {
public:
    // Given the opened URL, what the browser does (on a thread of its own).
    std::function<void(std::string const& url)> on_open;

    ~StandInBrowser() override
    {
        for (auto& thread : m_threads)
            thread.join();
    }

    Result<void> open(std::string_view url) override
    {
        std::lock_guard lock(m_mutex);
        m_opened.emplace_back(url);
        if (on_open)
            m_threads.emplace_back(on_open, std::string(url));
        return {};
    }

    std::vector<std::string> opened()
    {
        std::lock_guard lock(m_mutex);
        return m_opened;
    }

    std::vector<std::string> responses()
    {
        std::lock_guard lock(m_mutex);
        return m_responses;
    }

    void note_response(std::string response)
    {
        std::lock_guard lock(m_mutex);
        m_responses.push_back(std::move(response));
    }

    // After the user approved: the service redirects to the listener with a code and the state it was
    // given in the push request.
    void approve_with(HttpStub const& service, std::string code, std::string extra_query = {})
    {
        on_open = [this, &service, code, extra_query](std::string const&) {
            auto push = last_push_body(service);
            auto redirect = push.find("redirect_uri")->as_string();
            auto port = static_cast<std::uint16_t>(std::stoi(redirect.substr(redirect.rfind(':') + 1)));
            auto query = extra_query.empty() ? "code=" + code : extra_query;
            note_response(send_to_loopback(port,
                "GET /callback?" + query + "&state=" + push.find("state")->as_string() + " HTTP/1.1\r\nhost: 127.0.0.1\r\n\r\n"));
        };
    }

    static json::Value last_push_body(HttpStub const& service)
    {
        json::Value last;
        for (auto const& request : service.requests())
            if (request.target == "/auth/ostley/requests")
                last = json::parse(request.body).value_or(json::Value());
        return last;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_opened;
    std::vector<std::string> m_responses;
    std::vector<std::thread> m_threads;
};

// Records what the sign-in code does with the clipboard.
class RecordingClipboard final : public platform::SecretClipboard {
public:
    Result<void> set_secret(std::string_view text) override
    {
        std::lock_guard lock(m_mutex);
        m_held = std::string(text);
        m_log.push_back("set");
        return {};
    }
    void clear_if_holding(std::string_view text) override
    {
        std::lock_guard lock(m_mutex);
        if (m_held == text) {
            m_held.clear();
            m_log.push_back("cleared");
        } else {
            m_log.push_back("left");
        }
    }
    // Another program copied something.
    void user_copies(std::string text)
    {
        std::lock_guard lock(m_mutex);
        m_held = std::move(text);
    }
    std::string held()
    {
        std::lock_guard lock(m_mutex);
        return m_held;
    }
    std::vector<std::string> log()
    {
        std::lock_guard lock(m_mutex);
        return m_log;
    }

private:
    std::mutex m_mutex;
    std::string m_held;
    std::vector<std::string> m_log;
};

}
