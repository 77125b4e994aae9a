#pragma once

// Who is calling the maker's service: every request the program sends there carries the client
// surface and this process's session id, and the coding agent is told the surface.

#include <string>
#include <string_view>

namespace ostley::platform {

// The client surface: `x-nestrel-surface` of requests and the agent's NESTREL_CLIENT_SURFACE.
inline constexpr std::string_view client_surface = "ostley-linux";

inline constexpr std::string_view surface_header = "x-nestrel-surface";
inline constexpr std::string_view session_header = "x-nestrel-session";

// The client session id of this process: a version-4 UUID made once, on first use, from the system's
// random source (from the clock and the process id when that fails), the same for every later call and
// every caller. It stays in this process: child processes never receive it.
std::string const& client_session_id();

}
