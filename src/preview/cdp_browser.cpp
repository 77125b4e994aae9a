/*
 * Lends one shared browser session to captures and ends it once it has been unused for the idle
 * limit. use() reuses or opens the session and counts the borrower, and the destructor of Use
 * counts it out again. A background thread watches the count and the time of the last release. The
 * mutex guards the session, the count and that time, and m_changed wakes the waiting threads when
 * a use starts or ends.
 */
#include "preview/cdp_browser.h"

namespace ostley::preview {

CaptureBrowser::CaptureBrowser(std::chrono::milliseconds idle_limit, Opener open)
    : m_idle_limit(idle_limit)
    , m_open(std::move(open))
{
}

CaptureBrowser::~CaptureBrowser()
{
    end();
}

CaptureBrowser::Use::Use(CaptureBrowser& owner, std::shared_ptr<CdpSession> session)
    : m_owner(&owner)
    , m_session(std::move(session))
{
}

// The moved-from object is left without an owner, so its destructor does not release and each use
// is counted out once.
CaptureBrowser::Use::Use(Use&& other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr))
    , m_session(std::move(other.m_session))
{
}

CaptureBrowser::Use::~Use()
{
    // A discarded browser ends with its last capture, outside the holder's lock.
    auto session = std::move(m_session);
    if (m_owner)
        m_owner->release();
}

Result<CaptureBrowser::Use> CaptureBrowser::use(std::string const& browser)
{
    // Declared before the lock so that it is destroyed after the unlock: ending an old browser
    // does not hold up other captures.
    std::shared_ptr<CdpSession> stale;
    std::unique_lock lock(m_mutex);
    if (m_session && (m_session->browser_gone() || m_executable != browser))
        stale = std::exchange(m_session, nullptr);
    if (!m_session) {
        // Launched under the lock: captures that come together share the one browser it starts.
        auto opened = m_open(browser);
        if (!opened)
            return std::unexpected(std::move(opened.error()));
        m_session = std::move(*opened);
        m_executable = browser;
        // One watcher serves successive browsers. It needs the mutex held here, so it first looks
        // after the use has been counted and cannot take the new session for an idle one.
        if (!m_idle_watch.joinable())
            m_idle_watch = std::jthread([this](std::stop_token stop) { end_when_idle(stop); });
    }
    ++m_in_use;
    m_changed.notify_all();
    return Use(*this, m_session);
}

void CaptureBrowser::release()
{
    std::lock_guard lock(m_mutex);
    --m_in_use;
    m_last_use = std::chrono::steady_clock::now();
    m_changed.notify_all();
}

void CaptureBrowser::discard(CdpSession const& session)
{
    std::shared_ptr<CdpSession> taken;
    std::lock_guard lock(m_mutex);
    // Compared by address, so a late failure in an already replaced session leaves its successor
    // alone.
    if (m_session.get() == &session)
        taken = std::exchange(m_session, nullptr);
}

void CaptureBrowser::end()
{
    // Joined before the mutex is taken: the watcher needs that mutex to return from its wait, so
    // joining under it would deadlock.
    if (m_idle_watch.joinable()) {
        m_idle_watch.request_stop();
        m_idle_watch.join();
    }
    std::shared_ptr<CdpSession> taken;
    std::unique_lock lock(m_mutex);
    taken = std::exchange(m_session, nullptr);
    if (m_in_use > 0) {
        // The captures still running fail at once with the browser gone; their end removes the
        // profiles of the browsers they held.
        if (taken)
            taken->browser().child.kill_tree();
        m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_in_use == 0; });
    }
    lock.unlock();
    taken.reset();
}

void CaptureBrowser::end_when_idle(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    while (!stop.stop_requested()) {
        if (!m_session || m_in_use > 0) {
            m_changed.wait(lock, stop, [&] { return m_session && m_in_use == 0; });
            continue;
        }
        // With a limit of 60 s and a last release at second 100, the session is due at 160. A
        // release at 130 changes m_last_use, wakes the wait below, and the next round computes
        // 190.
        auto due = m_last_use + m_idle_limit;
        if (std::chrono::steady_clock::now() >= due) {
            auto taken = std::exchange(m_session, nullptr);
            // Unlocked while the browser ends, so use() can open another meanwhile; the loop then
            // reads the state afresh.
            lock.unlock();
            taken.reset();
            lock.lock();
            continue;
        }
        auto last_use = m_last_use;
        m_changed.wait_until(lock, stop, due, [&] { return m_in_use > 0 || m_last_use != last_use || !m_session; });
    }
}

}
