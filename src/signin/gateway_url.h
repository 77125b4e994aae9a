#pragma once

// Rules for the gateway address the program sends the service key to: https anywhere, plain http
// only to this computer.

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::signin {

// The parts of an absolute URL that the rules look at. Scheme and host are in lower case; the path
// of an http or https URL is "/" when the text has none.
struct ParsedUrl {
    std::string scheme;
    std::optional<std::string> host; // an IPv6 address without its brackets
    std::optional<std::uint16_t> port;
    std::string user;
    bool has_password { false };
    std::string path;
    bool has_query { false };
    bool has_fragment { false };

    // The port, or the scheme's default one (443 for https, 80 for http).
    std::optional<std::uint16_t> port_or_default() const;
};

std::optional<ParsedUrl> parse_url(std::string_view text);

bool gateway_origin_allowed(ParsedUrl const& url);

// The accepted text (trimmed, trailing '/' removed), or "signin:bad_gateway_url".
Result<std::string> check_gateway_url(std::string_view text);

// The address a finished sign-in keeps: the offered one when it is https on the current origin.
std::string choose_gateway_url(std::string_view offered, std::string_view current);

}
