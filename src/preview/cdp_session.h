#pragma once

// One headless browser with its DevTools connection: commands sent and their replies awaited, and
// an end that leaves no browser process and no profile folder behind. A session serves one capture.

#include "base/result.h"
#include "json/value.h"
#include "preview/browser_launch.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::preview {

class CdpSession {
public:
    explicit CdpSession(LaunchedBrowser launched);
    CdpSession(CdpSession const&) = delete;
    CdpSession& operator=(CdpSession const&) = delete;
    // Ends the session when its holder has not.
    ~CdpSession();

    BrowserProcess& browser() { return m_browser; }
    DevToolsPipe& connection() { return m_connection; }
    std::optional<std::uint32_t> browser_pid() const { return m_browser_pid; }
    void set_browser_pid(std::optional<std::uint32_t> pid) { m_browser_pid = pid; }
    std::uint64_t next_request_id() { return ++m_last_request_id; }
    bool ended() const { return m_ended; }
    // Sees every event (a message with a method and no id) that arrives while a reply is awaited.
    std::function<void(json::Value const&)> on_event;
    void mark_ended() { m_ended = true; }

private:
    BrowserProcess m_browser;
    DevToolsPipe m_connection;
    std::optional<std::uint32_t> m_browser_pid;
    std::uint64_t m_last_request_id { 0 };
    bool m_ended { false };
};

// The command message: compact JSON with the keys id, method, params and (for a page) sessionId.
std::string cdp_message(std::uint64_t id, std::string_view method, json::Value const& params, std::optional<std::string_view> target);

Result<std::unique_ptr<CdpSession>> open_session(std::string const& browser);
// Sends one command and waits (at most 30 seconds while other messages arrive) for its reply's `result`.
Result<json::Value> cdp_session(CdpSession& session, std::string_view method, json::Value params = json::Value::object(),
    std::optional<std::string_view> target = std::nullopt);
// Browser.close, the process tree ended, the profile removed; runs once, never fails.
void end_session(CdpSession& session);

// The reply to a command, read from one message: nothing when the message is another's.
std::optional<Result<json::Value>> reply_for(std::uint64_t id, std::string_view method, json::Value const& message);

}
