#pragma once

// One headless browser with its DevTools connection: commands sent and their replies awaited, and
// an end that leaves no browser process and no profile folder behind. A session is kept while
// captures come (see cdp_browser.h), and several captures may use it at once: each command waits
// for the reply with its own id, whichever thread reads it, and each page's events go to that
// page's watcher.

#include "base/result.h"
#include "json/value.h"
#include "preview/browser_launch.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace ostley::preview {

class CdpSession {
public:
    using EventWatcher = std::function<void(json::Value const&)>;

    explicit CdpSession(LaunchedBrowser launched);
    CdpSession(CdpSession const&) = delete;
    CdpSession& operator=(CdpSession const&) = delete;
    // Ends the session when its holder has not.
    ~CdpSession();

    BrowserProcess& browser() { return m_browser; }
    DevToolsPipe& connection() { return m_connection; }
    std::optional<std::uint32_t> browser_pid() const { return m_browser_pid; }
    void set_browser_pid(std::optional<std::uint32_t> pid) { m_browser_pid = pid; }
    // Whether the browser process has ended (killed, crashed or closed).
    bool browser_gone() const;
    bool ended() const { return m_ended; }
    // True for the one caller that ends the session.
    bool mark_ended() { return !m_ended.exchange(true); }

    // Sees every event of the page target `target` (its session id) that arrives while any reply is
    // awaited, on the thread that reads it; the empty id stands for the browser's own events.
    void watch_events(std::string target, EventWatcher watcher);
    // Once this returns, the watcher is never called again.
    void stop_watching(std::string_view target);

    // One command: sent whole, then its reply awaited for at most 30 seconds while other messages arrive.
    Result<json::Value> command(std::string_view method, json::Value const& params, std::optional<std::string_view> target);

private:
    Result<json::Value> await_reply(std::uint64_t id, std::string_view method);
    void dispatch_event(json::Value const& event);

    BrowserProcess m_browser;
    DevToolsPipe m_connection;
    std::optional<std::uint32_t> m_browser_pid;
    std::atomic<std::uint64_t> m_last_request_id { 0 };
    std::atomic<bool> m_ended { false };

    std::mutex m_send_mutex;
    // The replies read for other commands than the reader's own, by id, until their caller takes them.
    std::mutex m_reply_mutex;
    std::condition_variable m_reply_arrived;
    bool m_reading { false };
    std::set<std::uint64_t> m_awaited;
    std::map<std::uint64_t, json::Value> m_replies;

    std::mutex m_watch_mutex;
    std::map<std::string, EventWatcher, std::less<>> m_watchers;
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
