#pragma once

// The wall clock as the program's records keep it.

#include <chrono>
#include <cstdint>

namespace ostley {

// Seconds since 1970; 0 when the clock reads earlier.
inline std::uint64_t unix_seconds_now()
{
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// Milliseconds since 1970; 0 when the clock reads earlier.
inline std::uint64_t unix_millis_now()
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}
