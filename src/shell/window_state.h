#pragma once

// Which window has the focus and what each window shows, as the windows and their pages report it.
// The task notifications read it to stay quiet about what the user is looking at.

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace ostley::shell {

struct WindowState {
    std::optional<std::string> focused;                     // the label of the window that last gained the focus
    std::map<std::string, std::string, std::less<>> views;  // label → task id, or "*" for every task
};

// The process-wide window state, held under its mutex for as long as the object lives.
class LockedWindowState {
public:
    LockedWindowState();
    WindowState& operator*() { return m_state; }
    WindowState* operator->() { return &m_state; }

private:
    std::unique_lock<std::mutex> m_lock;
    WindowState& m_state;
};

}
