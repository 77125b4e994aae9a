#pragma once

// State objects the application keeps from start-up to exit, looked up by their type.

#include "base/result.h"

#include <fmt/format.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>

namespace ostley::platform {

class ManagedState {
public:
    // Registers `value` under its type. A type is registered once; a second registration is refused.
    template<typename T> Result<void> manage(std::shared_ptr<T> value, std::string_view type_name)
    {
        std::lock_guard lock(m_mutex);
        auto [it, inserted]
            = m_objects.try_emplace(std::type_index(typeid(T)), Entry { std::move(value), std::string(type_name) });
        if (!inserted)
            return fail(fmt::format("state for type {} is already managed", type_name));
        return {};
    }

    // The object registered for T, or null when no object of that type is under management.
    template<typename T> std::shared_ptr<T> get() const
    {
        std::lock_guard lock(m_mutex);
        auto it = m_objects.find(std::type_index(typeid(T)));
        if (it == m_objects.end())
            return nullptr;
        return std::static_pointer_cast<T>(it->second.object);
    }

private:
    struct Entry {
        std::shared_ptr<void> object;
        std::string type_name;
    };
    mutable std::mutex m_mutex;
    std::map<std::type_index, Entry> m_objects;
};

}
