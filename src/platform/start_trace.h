#pragma once

// With OSTLEY_TRACE_START set, start-up marks its steps on standard error as
// "[start] <step> <milliseconds since the epoch> cpu <the process's processor milliseconds>". The
// wall clock is that of the process table and of the page's performance.timeOrigin, so that a bench
// can lay each step beside the process's start and the page's first paint; the processor time says
// what a step costs when a loaded machine stretches the wall clock. Without the variable, a mark
// costs one getenv.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

namespace ostley::platform {

inline void start_mark(std::string_view step)
{
    if (!std::getenv("OSTLEY_TRACE_START"))
        return;
    auto const now = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch());
    timespec cpu {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    std::fprintf(stderr, "[start] %.*s %.1f cpu %.1f\n", int(step.size()), step.data(), now.count(),
        double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) / 1e6);
}

}
