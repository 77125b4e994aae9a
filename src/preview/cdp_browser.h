#pragma once

// The headless browser that the program's captures share. The first capture launches it; it stays,
// with its DevTools session, while captures come, each capture in a page of its own; a minute
// without a capture ends it, and so does the program's exit. A browser found ended is replaced.

#include "base/result.h"
#include "preview/cdp_session.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace ostley::preview {

class CaptureBrowser {
public:
    using Opener = std::function<Result<std::unique_ptr<CdpSession>>(std::string const& browser)>;
    static constexpr std::chrono::milliseconds default_idle_limit = std::chrono::minutes(1);

    explicit CaptureBrowser(std::chrono::milliseconds idle_limit = default_idle_limit, Opener open = open_session);
    CaptureBrowser(CaptureBrowser const&) = delete;
    CaptureBrowser& operator=(CaptureBrowser const&) = delete;
    ~CaptureBrowser();

    // The browser in use by one capture; while any capture holds one, the idle time does not run.
    class Use {
    public:
        Use(Use&& other) noexcept;
        Use& operator=(Use&&) = delete;
        ~Use();
        CdpSession& session() { return *m_session; }

    private:
        friend class CaptureBrowser;
        Use(CaptureBrowser& owner, std::shared_ptr<CdpSession> session);
        CaptureBrowser* m_owner;
        std::shared_ptr<CdpSession> m_session;
    };

    // The kept browser of that executable, launched first when none runs, when the one kept has
    // ended or when it is another executable's.
    Result<Use> use(std::string const& browser);
    // Lets go of the session after a capture failed in it: the next capture starts a new browser.
    // Captures still running in it finish first; the last one out ends it.
    void discard(CdpSession const& session);
    // Ends the kept browser now (the program's exit); captures still in it fail.
    void end();

private:
    void release();
    void end_when_idle(std::stop_token stop);

    std::chrono::milliseconds m_idle_limit;
    Opener m_open;
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::shared_ptr<CdpSession> m_session;
    std::string m_executable;
    int m_in_use { 0 };
    std::chrono::steady_clock::time_point m_last_use;
    std::jthread m_idle_watch;
};

}
