#pragma once

// The host and port of a preview URL, and whether something accepts connections there.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::preview {

struct HostPort {
    std::string host; // an IPv6 address without its brackets
    std::uint16_t port { 0 };

    bool operator==(HostPort const&) const = default;
};

// "http://" (port 80) or "https://" (port 443), then the authority up to the first "/". The host is
// the authority before its first ":" (or the address between "[" and "]"); the port, the text after
// that ":" up to the next ":", read as a 16-bit decimal number with an optional "+"; the scheme's
// port when there is no such number. Nothing for another scheme or an empty host.
std::optional<HostPort> parse_http_url(std::string_view url);

// Whether some address the host resolves to accepts a TCP connection within 400 ms; the first
// connection made is closed at once.
bool port_answers(std::string_view host, std::uint16_t port);

// A decimal number of at most 65535, with an optional leading "+" and leading zeros allowed.
std::optional<std::uint16_t> parse_port_number(std::string_view text);

}
