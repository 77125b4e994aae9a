#pragma once

// The holder of a started sign-in between its start and its wait: at most one value, under its own
// lock, which stands between the key-chain lock and the sign-in slot lock.

#include <mutex>
#include <optional>
#include <utility>

namespace ostley::signin {

template<typename T>
class PendingHolder {
public:
    // Under the holder's lock: when `may_keep()` says yes, `value` takes the holder's place and what it
    // replaces moves to `replaced`, which the caller lets go once every lock is released (ending a
    // listener may wait for its thread).
    template<typename Check>
    bool keep_if(Check const& may_keep, T&& value, std::optional<T>& replaced)
    {
        std::lock_guard lock(m_mutex);
        if (!may_keep())
            return false;
        replaced = std::exchange(m_value, std::move(value));
        return true;
    }

    std::optional<T> take()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_value, std::nullopt);
    }

private:
    std::mutex m_mutex;
    std::optional<T> m_value;
};

}
