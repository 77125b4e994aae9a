/*
 * Pins down which pages a window of the app may navigate to, which addresses go to an outside
 * opener instead, and how URLs are parsed and normalised for that decision. Main frame cases run
 * through judge_navigation against one shared list of app origins. Frame cases depend on a count
 * of framed pages that Windows keeps per window label, so each of those tests builds its own
 * Windows and its calls must stay in order.
 */
#include "shell/nav_guard.h"
#include "shell/nav_guard_url.h"

#include <gtest/gtest.h>

using namespace ostley::shell;

namespace {

std::vector<std::string> const origins = app_origins("ostley");

// A row has one of three outcomes: allowed, refused but handed to the opener, or refused with
// nothing opened. An allowed row must leave opener null, since the app itself shows the page.
struct NavCase {
    char const* url;
    bool allow;
    char const* opener; // nullptr: nothing handed to the opener
};

}

TEST(NavGuard, AppOriginsFollowTheAssetScheme)
{
    EXPECT_EQ(origins, (std::vector<std::string> { "ostley://localhost", "http://ostley.localhost", "https://ostley.localhost" }));
}

TEST(NavGuard, JudgesMainFrameNavigations)
{
    // Origins are compared after normalising, so upper case and an explicit :443 on https still
    // match, while :8443 is another origin and goes to the opener. Web and mailto addresses are
    // handed over in serialized form, which is why a bare host gains a slash. Port 99999 is above
    // 65535, so that text does not parse and nothing is opened.
    NavCase const cases[] = {
        { "ostley://localhost/index.html#/task/abc", true, nullptr },
        { "https://ostley.localhost/assets/index-1.js", true, nullptr },
        { "https://ostley.localhost:443/index.html", true, nullptr },
        { "http://ostley.localhost/index.html", true, nullptr },
        { "HTTPS://OSTLEY.LOCALHOST/x", true, nullptr },
        { "https://ostley.localhost:8443/index.html", false, "https://ostley.localhost:8443/index.html" },
        { "ostley://elsewhere/index.html", false, nullptr },
        { "https://example.com/docs", false, "https://example.com/docs" },
        { "https://Example.COM", false, "https://example.com/" },
        { "http://localhost:5173/", false, "http://localhost:5173/" },
        { "mailto:someone@example.com", false, "mailto:someone@example.com" },
        { "about:blank", false, nullptr },
        { "data:text/html,<p>hi</p>", false, nullptr },
        { "file:///etc/passwd", false, nullptr },
        { "tel:+15550100", false, nullptr },
        { "javascript:alert(1)", false, nullptr },
        { "not a url", false, nullptr },
        { "https://", false, nullptr },
        { "https://host:99999/", false, nullptr },
        { "", false, nullptr },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        NavVerdict verdict = judge_navigation("main", c.url, origins);
        EXPECT_EQ(verdict.allow, c.allow);
        if (c.opener) {
            EXPECT_EQ(verdict.opener_url, std::optional<std::string>(c.opener));
        } else {
            EXPECT_EQ(verdict.opener_url, std::nullopt);
        }
        if (c.allow) {
            EXPECT_EQ(verdict.log_line, "");
        }
    }
}

TEST(NavGuard, RefusalLineNamesTheWindowAndTheOpener)
{
    // The line carries the window's label and whether an opener got the address, but not the
    // address itself.
    EXPECT_EQ(judge_navigation("task-a1", "https://example.com/", origins).log_line,
        "[nav-guard] task-a1: main frame kept on the app (handed to the opener: true)");
    EXPECT_EQ(judge_navigation("main", "about:blank", origins).log_line,
        "[nav-guard] main: main frame kept on the app (handed to the opener: false)");
}

TEST(NavGuard, OriginOfDropsDefaultPorts)
{
    // A port is dropped only when it is the default of that very scheme: 443 goes for https, 80
    // stays for https, and a custom scheme has no default, so even 1 is written out.
    EXPECT_EQ(origin_of("https", "a.b", 443), "https://a.b");
    EXPECT_EQ(origin_of("https", "a.b", 80), "https://a.b:80");
    EXPECT_EQ(origin_of("http", "a.b", std::nullopt), "http://a.b");
    EXPECT_EQ(origin_of("ostley", "localhost", 1), "ostley://localhost:1");
}

TEST(NavGuard, CountsFramedPagesPerWindow)
{
    Windows windows;
    windows.note_framed_page("task-count", true);
    windows.note_framed_page("task-count", true);
    windows.note_framed_page("task-count", false);
    EXPECT_EQ(windows.framed_page_count("task-count"), 1u);
    // The count stands at 1 here, so the second of these two calls has nothing left to take away.
    // It must stay at 0, as wrapping below zero would make the window look as if it had frames
    // open.
    windows.note_framed_page("task-count", false);
    windows.note_framed_page("task-count", false);
    EXPECT_EQ(windows.framed_page_count("task-count"), 0u);
    windows.note_framed_page("never-opened", false);
    EXPECT_EQ(windows.framed_page_count("never-opened"), 0u);
}

TEST(NavGuard, LoopbackServersMayBeFramesOnlyWhileAFrameIsOpen)
{
    Windows windows;
    // The preview scheme and about:srcdoc pass with no framed page noted; a loopback server has to
    // wait for one.
    EXPECT_TRUE(frame_navigation_possible(windows, "main-frames", "vemra-preview://localhost/tok/index.html"));
    EXPECT_TRUE(frame_navigation_possible(windows, "main-frames", "about:srcdoc"));
    EXPECT_FALSE(frame_navigation_possible(windows, "main-frames", "http://localhost:5173/"));
    windows.note_framed_page("main-frames", true);
    EXPECT_TRUE(frame_navigation_possible(windows, "main-frames", "http://localhost:5173/"));
    EXPECT_TRUE(frame_navigation_possible(windows, "main-frames", "http://127.0.0.1:3000/app"));
    EXPECT_TRUE(frame_navigation_possible(windows, "main-frames", "http://[::1]:8080/"));
    // An open frame widens the rule to loopback hosts alone: other web hosts and about:blank are
    // still refused.
    EXPECT_FALSE(frame_navigation_possible(windows, "main-frames", "https://example.com/"));
    EXPECT_FALSE(frame_navigation_possible(windows, "main-frames", "about:blank"));
    windows.note_framed_page("main-frames", false);
    EXPECT_FALSE(frame_navigation_possible(windows, "main-frames", "http://localhost:5173/"));
}

TEST(NavGuardUrl, SerializesTheNormalisedForm)
{
    // In the first row the scheme and host are lowercased, port 80 is dropped as the http default,
    // "." vanishes and ".." removes b, which leaves /a/c. The path of a mailto address is opaque
    // and keeps its case, and localhost as the host of a file URL becomes empty.
    std::pair<char const*, char const*> const cases[] = {
        { "HTTP://Example.com:80/a/./b/../c?q=1#f", "http://example.com/a/c?q=1#f" },
        { "https:example.com", "https://example.com/" },
        { "https://example.com/a b", "https://example.com/a%20b" },
        { "https://user:pw@example.com:8080", "https://user:pw@example.com:8080/" },
        { "  https://example.com/\t", "https://example.com/" },
        { "mailto:Someone@Example.com", "mailto:Someone@Example.com" },
        { "ostley://localhost/index.html", "ostley://localhost/index.html" },
        { "file://localhost/tmp/x", "file:///tmp/x" },
        { "https://[::1]:3000/", "https://[::1]:3000/" },
    };
    for (auto const& [input, expected] : cases) {
        SCOPED_TRACE(input);
        auto url = parse_url(input);
        // The assertion ends the test before an empty result could be dereferenced below.
        ASSERT_TRUE(url);
        EXPECT_EQ(url->serialize(), expected);
    }
}

TEST(NavGuardUrl, RejectsWhatIsNotAnAbsoluteUrl)
{
    // In turn: empty text, no scheme, a scheme that starts with a digit, a space in the host, a
    // port that is not a number, and an unclosed IPv6 bracket.
    for (char const* input : { "", "/relative/path", "1http://x", "https://exa mple.com/", "http://host:port/", "http://[::1/" }) {
        SCOPED_TRACE(input);
        EXPECT_FALSE(parse_url(input));
    }
}
