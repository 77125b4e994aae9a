/*
 * Has GLib parse the text, then copies the parts into plain C++ values, so nothing returned points
 * into the GUri, which is released on return.
 */
#include "platform/uri.h"

#include <glib.h>

#include <memory>

namespace ostley::platform {

namespace {

    struct UriUnref {
        void operator()(GUri* uri) const { g_uri_unref(uri); }
    };

}

std::optional<UriParts> parse_uri(std::string_view text)
{
    // GLib reads a C string and would silently stop at the NUL, judging only the front part.
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string owned(text);
    GError* error = nullptr;
    std::unique_ptr<GUri, UriUnref> uri(
        g_uri_parse(owned.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_HAS_PASSWORD | G_URI_FLAGS_ENCODED), &error));
    if (error)
        g_error_free(error);
    if (!uri)
        return std::nullopt;
    UriParts parts;
    parts.scheme = g_uri_get_scheme(uri.get());
    // GLib answers null for a missing host, which must not reach a std::string.
    if (auto const* host = g_uri_get_host(uri.get()))
        parts.host = host;
    // GLib gives -1 when no port is written.
    if (auto port = g_uri_get_port(uri.get()); port >= 0)
        parts.port = static_cast<std::uint16_t>(port);
    if (auto const* user = g_uri_get_user(uri.get()))
        parts.user = user;
    // Only the password's presence is passed on, not its text.
    parts.has_password = g_uri_get_password(uri.get()) != nullptr;
    parts.path = g_uri_get_path(uri.get());
    parts.has_query = g_uri_get_query(uri.get()) != nullptr;
    parts.has_fragment = g_uri_get_fragment(uri.get()) != nullptr;
    return parts;
}

}
