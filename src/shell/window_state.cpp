#include "shell/window_state.h"

namespace ostley::shell {

namespace {

    std::mutex state_mutex;

    WindowState& state()
    {
        static WindowState instance;
        return instance;
    }

}

LockedWindowState::LockedWindowState()
    : m_lock(state_mutex)
    , m_state(state())
{
}

}
