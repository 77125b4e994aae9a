#pragma once

#include <utility>

namespace ostley::platform {

// Owns one file descriptor and closes it when dropped. Move-only.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    Fd(Fd const&) = delete;
    Fd& operator=(Fd const&) = delete;
    Fd(Fd&& other) noexcept
        : m_fd(other.release())
    {
    }
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ~Fd() { reset(); }

    int get() const { return m_fd; }
    bool is_open() const { return m_fd >= 0; }
    explicit operator bool() const { return is_open(); }

    // Gives up ownership without closing.
    int release() { return std::exchange(m_fd, -1); }

    // Closes the descriptor held (if any) and holds `fd` instead. The close lives in fd.cpp, so that
    // this header brings no system file call to the files that include it.
    void reset(int fd = -1);

private:
    int m_fd { -1 };
};

}
