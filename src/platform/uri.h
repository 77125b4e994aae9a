#pragma once

// The parts of an absolute URI as GLib's RFC 3986 reader finds them, so that the checks of an
// address outside platform/ need no GLib.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::platform {

struct UriParts {
    std::string scheme; // as written, case kept
    std::optional<std::string> host; // without the brackets of an IPv6 address, case kept
    std::optional<std::uint16_t> port; // only when written
    std::optional<std::string> user;
    bool has_password { false };
    std::string path; // "" when the URI has none
    bool has_query { false };
    bool has_fragment { false };
};

// The parts of `text`, its percent-escapes kept as written and the user's part read as a user and a
// password apart (`user:secret@host`); nothing when `text` is not an absolute URI or holds a NUL.
std::optional<UriParts> parse_uri(std::string_view text);

}
