/*
 * Implements the shared record of the windows: locked access to focus and views, a count of framed
 * pages per window, and the limit on geometry saves. Each of the three has its own mutex, so
 * holding a LockedWindowState does not block the other two.
 */
#include "shell/window_state.h"

#include "platform/required_state.h"

#include <limits>

namespace ostley::shell {

namespace {

    constexpr auto save_interval = std::chrono::seconds(1);

}

LockedWindowState::LockedWindowState(Windows& windows)
    : m_lock(windows.m_state_mutex)
    , m_state(windows.m_state)
{
}

void Windows::note_framed_page(std::string_view label, bool open)
{
    std::lock_guard lock(m_framed_mutex);
    auto it = m_framed.find(label);
    if (open) {
        if (it == m_framed.end())
            m_framed.emplace(std::string(label), 1);
        else if (it->second < std::numeric_limits<std::uint32_t>::max())
            ++it->second;
        return;
    }
    if (it == m_framed.end())
        return;
    // The last close removes the entry, so a stored count is at least 1, and a close without a
    // matching open changes nothing.
    if (it->second <= 1)
        m_framed.erase(it);
    else
        --it->second;
}

std::uint32_t Windows::framed_page_count(std::string_view label) const
{
    std::lock_guard lock(m_framed_mutex);
    auto it = m_framed.find(label);
    return it == m_framed.end() ? 0 : it->second;
}

bool Windows::take_save_turn()
{
    std::lock_guard lock(m_save_mutex);
    auto now = std::chrono::steady_clock::now();
    // A refused call leaves m_last_save alone, so a steady drag still saves: calls at 0, 0.4, 0.8
    // and 1.0 seconds give true, false, false, true.
    if (m_last_save && now - *m_last_save < save_interval)
        return false;
    m_last_save = now;
    return true;
}

std::shared_ptr<Windows> app_windows(platform::WebviewShell& app)
{
    return platform::required_state<Windows>(app.state(), "shell::Windows");
}

}
