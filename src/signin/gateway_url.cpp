#include "signin/gateway_url.h"

#include "base/ascii.h"
#include "platform/uri.h"
#include "signin/text_rules.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace ostley::signin {

namespace {

std::string lower_ascii(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

std::string_view without_trailing_slashes(std::string_view text)
{
    while (text.ends_with('/'))
        text.remove_suffix(1);
    return text;
}

bool is_loopback_host(std::string const& host)
{
    if (host == "localhost")
        return true;
    // inet_aton reads every IPv4 form a browser reads (127.1, 0x7f.0.0.1); it is only asked about
    // hosts made of number characters, so a name such as 127.0.0.1.example.org stays a name.
    bool numeric = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) { return hex_value(c) >= 0 || c == '.' || c == 'x'; });
    in_addr v4 {};
    if (numeric && inet_aton(host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6 {};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
    return false;
}

}

std::optional<std::uint16_t> ParsedUrl::port_or_default() const
{
    if (port)
        return port;
    if (scheme == "https")
        return 443;
    if (scheme == "http")
        return 80;
    return std::nullopt;
}

std::optional<ParsedUrl> parse_url(std::string_view text)
{
    // Back slashes, spaces and control characters are read differently by different URL parsers (a
    // browser turns '\' into '/'); an address holding one is not an address this program sends to.
    if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f || c == '\\'; }))
        return std::nullopt;
    auto parts = platform::parse_uri(text);
    if (!parts)
        return std::nullopt;
    ParsedUrl url;
    url.scheme = lower_ascii(parts->scheme);
    if (parts->host)
        url.host = lower_ascii(*parts->host);
    url.port = parts->port;
    url.user = parts->user.value_or("");
    url.has_password = parts->has_password;
    url.path = std::move(parts->path);
    // One character pushed, not a literal assigned: GCC 12 takes the assignment after the move
    // above for a copy of an unbounded size (-Wstringop-overflow), which it is not.
    if (url.path.empty() && (url.scheme == "http" || url.scheme == "https"))
        url.path.push_back('/');
    url.has_query = parts->has_query;
    url.has_fragment = parts->has_fragment;
    // The default port written out names the same origin as no port at all.
    if (url.port && url.port == ParsedUrl { .scheme = url.scheme }.port_or_default())
        url.port.reset();
    return url;
}

bool gateway_origin_allowed(ParsedUrl const& url)
{
    if (url.scheme == "https")
        return true;
    if (url.scheme == "http")
        return url.host && is_loopback_host(*url.host);
    return false;
}

Result<std::string> check_gateway_url(std::string_view text)
{
    auto trimmed = trim_white(text);
    auto url = parse_url(trimmed);
    bool accepted = url && gateway_origin_allowed(*url) && url->host && !url->host->empty() && url->user.empty() && !url->has_password
        && url->path == "/" && !url->has_query && !url->has_fragment;
    if (!accepted)
        return fail("signin:bad_gateway_url");
    return std::string(without_trailing_slashes(trimmed));
}

std::string choose_gateway_url(std::string_view offered, std::string_view current)
{
    auto offered_url = parse_url(offered);
    if (!offered_url || offered_url->scheme != "https" || !offered_url->host)
        return std::string(current);
    auto current_url = parse_url(current);
    if (!current_url)
        return std::string(current);
    bool same_origin = offered_url->scheme == current_url->scheme && offered_url->host == current_url->host
        && offered_url->port_or_default() == current_url->port_or_default();
    if (!same_origin)
        return std::string(current);
    return std::string(without_trailing_slashes(offered));
}

}
