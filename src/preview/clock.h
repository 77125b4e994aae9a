#pragma once

// The time source of the browser's waits, so that tests can run them on a clock of their own.

#include <chrono>
#include <thread>

namespace ostley::preview {

class Clock {
public:
    using Instant = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    virtual Instant now() = 0;
    virtual void sleep(std::chrono::milliseconds duration) = 0;
};

class SystemClock final : public Clock {
public:
    Instant now() override { return std::chrono::steady_clock::now(); }
    void sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

inline Clock& system_clock()
{
    static SystemClock clock;
    return clock;
}

}
