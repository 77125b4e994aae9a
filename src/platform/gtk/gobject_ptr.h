#pragma once

#include <glib-object.h>

#include <functional>
#include <utility>

namespace ostley::platform::gtk {

// Owns one reference to a GObject.
template<typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over a reference the caller owns.
    explicit GObjectPtr(T* object)
        : m_object(object)
    {
    }
    GObjectPtr(GObjectPtr&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    GObjectPtr& operator=(GObjectPtr&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }
    GObjectPtr(GObjectPtr const&) = delete;
    GObjectPtr& operator=(GObjectPtr const&) = delete;
    ~GObjectPtr() { reset(); }

    static GObjectPtr ref(T* object)
    {
        if (object)
            g_object_ref(object);
        return GObjectPtr(object);
    }

    void reset()
    {
        if (m_object)
            g_object_unref(std::exchange(m_object, nullptr));
    }
    T* get() const { return m_object; }
    // Hands the reference to the caller.
    [[nodiscard]] T* release() { return std::exchange(m_object, nullptr); }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object { nullptr };
};

// A captureless lambda as a signal callback.
template<typename F>
GCallback as_callback(F f)
{
    return reinterpret_cast<GCallback>(+f);
}

// Runs `fn` on the main thread; at once when called there.
void run_on_main(std::function<void()> fn);
bool on_main_thread();

}
