/*
 * Decides where a window's main frame may go and which navigations can belong to a framed page.
 * For the main frame, nav_guard_check gets a verdict from judge_navigation, which has no side
 * effects, then logs a refusal and passes web and mail links to the system opener.
 * nav_guard_plugin binds this check and frame_navigation_possible to the shell's two callbacks,
 * with the origins and the shared Windows captured.
 */
#include "shell/nav_guard.h"

#include "shell/nav_guard_url.h"

#include <fmt/format.h>

#include <cstdio>

namespace ostley::shell {

namespace {

bool is_loopback_host(std::string_view host)
{
    if (host == "localhost" || host == "[::1]")
        return true;
    return host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

}

std::vector<std::string> app_origins(std::string_view scheme)
{
    std::vector<std::string> origins {
        fmt::format("{}://localhost", scheme),
        fmt::format("http://{}.localhost", scheme),
        fmt::format("https://{}.localhost", scheme),
    };
    for (auto& origin : origins)
        while (origin.ends_with('/'))
            origin.pop_back();
    return origins;
}

std::string origin_of(std::string_view scheme, std::string_view host, std::optional<unsigned> port)
{
    std::string origin = fmt::format("{}://{}", scheme, host);
    // Default ports are dropped so that equal origins compare equal as text: https with 443 gives
    // no port, with 8443 it gives ":8443".
    if (port && port != default_port(scheme))
        origin += fmt::format(":{}", *port);
    return origin;
}

bool leaves_app_origins(std::string_view url, std::vector<std::string> const& origins)
{
    auto parsed = parse_url(url);
    // A URL that cannot be parsed counts as leaving, so the main frame refuses it.
    if (!parsed)
        return true;
    std::string text = parsed->serialize();
    // The character after "scheme:" must be a slash. For "mailto:a@b" the scheme has 6 characters
    // and index 7 holds "a", so the URL leaves the app.
    if (text.size() <= parsed->scheme.size() + 1 || text[parsed->scheme.size() + 1] != '/')
        return true;
    if (parsed->host.empty())
        return true;
    std::string origin = origin_of(parsed->scheme, parsed->host, parsed->port);
    // The whole origin must match; a different port or a longer host name is not enough.
    for (auto const& app_origin : origins)
        if (origin == app_origin)
            return false;
    return true;
}

std::optional<std::string> opener_url_for(std::string_view url)
{
    auto parsed = parse_url(url);
    if (!parsed)
        return std::nullopt;
    if (parsed->scheme != "http" && parsed->scheme != "https" && parsed->scheme != "mailto")
        return std::nullopt;
    // The opener gets the parsed URL written out again, not the caller's spelling.
    return parsed->serialize();
}

NavVerdict judge_navigation(std::string_view label, std::string_view url, std::vector<std::string> const& origins)
{
    if (!leaves_app_origins(url, origins))
        return {};
    NavVerdict verdict;
    verdict.allow = false;
    verdict.opener_url = opener_url_for(url);
    // The line names the window and whether the opener is used, but leaves out the URL.
    verdict.log_line = fmt::format("[nav-guard] {}: main frame kept on the app (handed to the opener: {})", label,
        verdict.opener_url ? "true" : "false");
    return verdict;
}

void open_with_system(platform::WebviewShell& app, std::string_view url)
{
    // The navigation is already refused; a failing opener changes nothing for the page.
    (void)app.open_url(url);
}

bool nav_guard_check(platform::WebviewShell& app, std::string_view label, std::string_view url,
    std::vector<std::string> const& origins)
{
    NavVerdict verdict = judge_navigation(label, url, origins);
    if (verdict.allow)
        return true;
    fmt::print(stderr, "{}\n", verdict.log_line);
    if (verdict.opener_url)
        open_with_system(app, *verdict.opener_url);
    return false;
}

bool frame_navigation_possible(Windows const& windows, std::string_view label, std::string_view url)
{
    // Only a framed page can hold an inline document; the main frame never navigates to one.
    if (url == "about:srcdoc")
        return true;
    auto parsed = parse_url(url);
    if (!parsed)
        return false;
    if (parsed->scheme == "vemra-preview")
        return true;
    if (parsed->scheme != "http" && parsed->scheme != "https")
        return false;
    return is_loopback_host(parsed->host) && windows.framed_page_count(label) > 0;
}

platform::Plugin nav_guard_plugin(std::string_view asset_scheme, std::shared_ptr<Windows const> windows)
{
    platform::Plugin plugin;
    plugin.name = "nav-guard";
    // The origins are built once, when the plugin is made, and reused for each navigation.
    plugin.on_main_frame_navigation = [origins = app_origins(asset_scheme)](platform::WebviewShell& app,
                                          std::string_view label, std::string_view url) {
        return nav_guard_check(app, label, url, origins);
    };
    // The callback shares ownership of the Windows, so they live as long as it does; the pointer
    // is dereferenced unchecked and must not be null.
    plugin.may_be_frame_navigation = [windows = std::move(windows)](std::string_view label, std::string_view url) {
        return frame_navigation_possible(*windows, label, url);
    };
    return plugin;
}

}
