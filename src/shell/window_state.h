#pragma once

// What the program keeps of its windows: which window has the focus and what each shows, as the
// windows and their pages report it; the framed pages each window has open; and the throttle of the
// task windows' geometry saves. The application keeps one under management, which the task windows,
// the navigation guard, the task notifications and the clean-up's in-use snapshot read; a test
// builds its own.

#include "platform/webview_shell.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::shell {

struct WindowState {
    std::optional<std::string> focused;                     // the label of the window that last gained the focus
    std::map<std::string, std::string, std::less<>> views;  // label → task id, or "*" for every task
};

class Windows;

// The windows' focus and views, held under their mutex for as long as the object lives.
class LockedWindowState {
public:
    explicit LockedWindowState(Windows& windows);
    WindowState& operator*() { return m_state; }
    WindowState* operator->() { return &m_state; }

private:
    std::unique_lock<std::mutex> m_lock;
    WindowState& m_state;
};

class Windows {
public:
    // Framed pages the page reports opening (true) and closing (false), counted per window.
    void note_framed_page(std::string_view label, bool open);
    std::uint32_t framed_page_count(std::string_view label) const;

    // True when a move or resize now may save the task table: the first one does, then one a second.
    bool take_save_turn();

private:
    friend class LockedWindowState;

    std::mutex m_state_mutex;
    WindowState m_state;
    mutable std::mutex m_framed_mutex;
    std::map<std::string, std::uint32_t, std::less<>> m_framed;
    std::mutex m_save_mutex;
    std::optional<std::chrono::steady_clock::time_point> m_last_save;
};

// The application's windows.
std::shared_ptr<Windows> app_windows(platform::WebviewShell& app);

}
