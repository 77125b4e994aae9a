#pragma once

// The monotonic clock the sign-in flows measure their deadlines with, and the sleep they wait with.
// Tests put a clock of their own in its place, so that a 30-minute limit passes in a moment.

#include <chrono>

namespace ostley::signin {

class SigninClock {
public:
    using Instant = std::chrono::steady_clock::time_point;

    virtual ~SigninClock() = default;
    virtual Instant now() = 0;
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

// The steady clock and a real sleep, unless a test installed another.
SigninClock& signin_clock();
void use_signin_clock(SigninClock* clock); // nullptr: the real one again

}
