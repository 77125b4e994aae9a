/*
 * Supplies the sign-in flows' clock, real unless another is installed.
 */
#include "signin/signin_clock.h"

#include <atomic>
#include <thread>

namespace ostley::signin {

namespace {

class SteadyClock final : public SigninClock {
public:
    Instant now() override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

// Not owned: an installed clock must outlive its use, including references already handed out by
// signin_clock.
std::atomic<SigninClock*> g_clock_override { nullptr };

}

SigninClock& signin_clock()
{
    if (auto* clock = g_clock_override.load())
        return *clock;
    static SteadyClock steady;
    return steady;
}

void use_signin_clock(SigninClock* clock)
{
    g_clock_override.store(clock);
}

}
