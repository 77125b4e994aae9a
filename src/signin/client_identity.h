#pragma once

// Who is calling the maker's service: every request the program sends there carries the client
// surface and this run's session id.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostley::signin {

// The client surface, also handed to the coding agent and written into the device record.
inline constexpr std::string_view client_surface = "ostley-linux";

inline constexpr std::string_view surface_header = "x-nestrel-surface";
inline constexpr std::string_view session_header = "x-nestrel-session";

// A version-4 UUID made once per process, on first use, from the system's random source. It stays in
// this process: child processes never receive it.
std::string const& client_session_id();

// Sets the version and variant bits of 16 bytes and writes them in the 8-4-4-4-12 form.
std::string uuid_v4_text(std::array<std::uint8_t, 16> bytes);

}
