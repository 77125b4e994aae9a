#include "signin/gateway_url.h"

#include <gtest/gtest.h>

using namespace ostley::signin;

TEST(CheckGatewayUrl, AcceptsOnlyABareOriginAndReturnsTheTypedText)
{
    struct Case {
        std::string_view text;
        std::string_view result; // "" = refused
    } const cases[] = {
        { "  https://gw.example.com/ \n", "https://gw.example.com" },
        { "https://gw.example.com", "https://gw.example.com" },
        { "HTTPS://GW.Example.com:8443//", "" }, // the path "//" is not "/"
        { "HTTPS://GW.Example.com:8443", "HTTPS://GW.Example.com:8443" },
        { "http://localhost:8080", "http://localhost:8080" },
        { "http://LocalHost/", "http://LocalHost" },
        { "http://127.0.0.2", "http://127.0.0.2" },
        { "http://[::1]:9000/", "http://[::1]:9000" },
        { "https://gw.example.com/v1", "" },
        { "https://gw.example.com/?q=1", "" },
        { "https://gw.example.com/#top", "" },
        { "https://user@gw.example.com", "" },
        { "https://user:pw@gw.example.com", "" },
        { "https://:pw@gw.example.com", "" },
        { "http://gw.example.com", "" },
        { "http://127.0.0.1.example.com", "" },
        { "http://128.0.0.1", "" },
        { "http://[::2]", "" },
        { "ftp://gw.example.com", "" },
        { "file:///etc/passwd", "" },
        { "gw.example.com", "" },
        { "https://", "" },
        { "", "" },
        { "https://gw.example.com\\@evil.example", "" },
        { "https://gw.exa mple.com", "" },
        { "https://gw.example.com\t/", "" },
    };
    for (auto const& c : cases) {
        auto checked = check_gateway_url(c.text);
        if (c.result.empty()) {
            ASSERT_FALSE(checked) << c.text;
            EXPECT_EQ(checked.error().message, "signin:bad_gateway_url");
        } else {
            ASSERT_TRUE(checked) << c.text;
            EXPECT_EQ(*checked, c.result);
        }
    }
}

TEST(ChooseGatewayUrl, KeepsTheOfferOnlyWhenItIsHttpsOnTheSameOrigin)
{
    struct Case {
        std::string_view offered;
        std::string_view current;
        std::string_view chosen;
    } const cases[] = {
        { "https://gw.example.com/", "https://gw.example.com", "https://gw.example.com" },
        { "https://gw.example.com:443/api//", "https://GW.example.com", "https://gw.example.com:443/api" },
        { "https://other.example.com", "https://gw.example.com", "https://gw.example.com" },
        { "https://gw.example.com:8443", "https://gw.example.com", "https://gw.example.com" },
        { "http://localhost:9000", "http://localhost:9000", "http://localhost:9000" },
        { "not a url", "https://gw.example.com", "https://gw.example.com" },
        { "https://gw.example.com", "garbage", "garbage" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(choose_gateway_url(c.offered, c.current), c.chosen) << c.offered << " vs " << c.current;
}

TEST(GatewayOriginAllowed, LoopbackOnlyForHttp)
{
    struct Case {
        std::string_view url;
        bool allowed;
    } const cases[] = {
        { "https://anything.example", true },
        { "http://localhost", true },
        { "http://127.255.0.9", true },
        { "http://127.1", true },
        { "http://[::1]", true },
        { "http://[0:0:0:0:0:0:0:1]", true },
        { "http://10.0.0.1", false },
        { "http://localhost.example.com", false },
        { "ws://localhost", false },
    };
    for (auto const& c : cases) {
        auto url = parse_url(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(gateway_origin_allowed(*url), c.allowed) << c.url;
    }
}
