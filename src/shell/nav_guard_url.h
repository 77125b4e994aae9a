#pragma once

// The part of URL parsing the navigation guard needs: WebKit hands it URLs that are already
// normalised, so this follows the URL Standard closely for the usual forms (special schemes,
// default ports, dot segments, percent-encoding) and does not map international host names.

#include <optional>
#include <string>
#include <string_view>

namespace ostley::shell {

struct ParsedUrl {
    std::string scheme; // lower case, without ':'
    bool has_authority { false };
    std::string userinfo;
    std::string host; // lower case for special schemes; empty when absent
    std::optional<unsigned> port; // absent when not given or when it is the scheme's default
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // The normalised text form.
    std::string serialize() const;
};

// Parses an absolute URL; nullopt when it is not one.
std::optional<ParsedUrl> parse_url(std::string_view text);

// The default port of a special scheme, if it has one.
std::optional<unsigned> default_port(std::string_view scheme);

}
