#pragma once

// What this process tells the maker's service about itself.

#include <string>
#include <string_view>

namespace ostley::shell {

// The client surface: `x-nestrel-surface` of requests, the agent's NESTREL_CLIENT_SURFACE.
inline constexpr std::string_view client_surface = "ostley-linux";

// The client session id of this process: a version-4 UUID in its 36-character lower-case form, made
// once on first use from the secure random source (from the clock and the process id when that
// fails) and the same for every later call.
std::string const& client_identity();

// The UUID text of 16 bytes, marked as version 4, variant 1.
std::string uuid_v4_text(std::string bytes);

}
