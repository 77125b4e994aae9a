#include "signin/gateway_url.h"

#include "signin/text_rules.h"

#include <glib.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace ostley::signin {

namespace {

struct UriUnref {
    void operator()(GUri* u) const { g_uri_unref(u); }
};

std::string lower_ascii(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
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
    bool numeric = !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) { return g_ascii_isxdigit(c) || c == '.' || c == 'x'; });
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
    std::string owned(text);
    GError* error = nullptr;
    std::unique_ptr<GUri, UriUnref> uri(g_uri_parse(owned.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_HAS_PASSWORD | G_URI_FLAGS_ENCODED), &error));
    if (error)
        g_error_free(error);
    if (!uri)
        return std::nullopt;
    ParsedUrl url;
    url.scheme = lower_ascii(g_uri_get_scheme(uri.get()));
    if (auto const* host = g_uri_get_host(uri.get()))
        url.host = lower_ascii(host);
    if (auto port = g_uri_get_port(uri.get()); port >= 0)
        url.port = static_cast<std::uint16_t>(port);
    if (auto const* user = g_uri_get_user(uri.get()))
        url.user = user;
    url.has_password = g_uri_get_password(uri.get()) != nullptr;
    url.path = g_uri_get_path(uri.get());
    if (url.path.empty() && (url.scheme == "http" || url.scheme == "https"))
        url.path = "/";
    url.has_query = g_uri_get_query(uri.get()) != nullptr;
    url.has_fragment = g_uri_get_fragment(uri.get()) != nullptr;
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
