#include "read_texts.h"
#include "signin/signin_records.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace ostley;
using namespace ostley::signin;

namespace {

struct ReadCase {
    std::string_view body;
    std::string_view outcome;
};

}

TEST(SigninServiceReaders, PushResp)
{
    ReadCase const cases[] = {
        { R"({"request_id":"r1","authorize_url":"https://a/x","match_code":"42","expires_in":600})", "<ok>" },
        { R"({"expires_in":600,"zz":{"deep":[1]},"match_code":"42","authorize_url":"u","request_id":"r"})", "<ok>" },
        { R"(["r","u","42",600])", "<ok>" },
        { R"({"request_id":"r","authorize_url":"u","match_code":"42","expires_in":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 71" },
        { R"({"request_id":"r","authorize_url":"u","match_code":"42","expires_in":1.5})",
            "invalid type: floating point `1.5`, expected u64 at line 1 column 72" },
        { R"({"request_id":"r","authorize_url":"u","match_code":"42","expires_in":"600"})", "invalid type: string \"600\", expected u64 at line 1 column 74" },
        { R"({"request_id":"r","authorize_url":"u","match_code":"42"})", "missing field `expires_in` at line 1 column 56" },
        { R"({"request_id":"r","request_id":"s","authorize_url":"u","match_code":"42","expires_in":1})", "duplicate field `request_id` at line 1 column 30" },
        { R"({"request_id":null,"authorize_url":"u","match_code":"42","expires_in":1})", "invalid type: null, expected a string at line 1 column 18" },
        { R"(["r","u","42"])", "invalid length 3, expected struct PushResp with 4 elements at line 1 column 14" },
        { R"(["r","u","42",1,2])", "trailing characters at line 1 column 17" },
        { R"({"request_id":"r","authorize_url":"u","match_code":"42","expires_in":1} x)", "trailing characters at line 1 column 73" },
        { R"("ok")", "invalid type: string \"ok\", expected struct PushResp at line 1 column 4" },
        { "200", "invalid type: integer `200`, expected struct PushResp at line 1 column 3" },
        { "null", "invalid type: null, expected struct PushResp at line 1 column 4" },
        { "true", "invalid type: boolean `true`, expected struct PushResp at line 1 column 4" },
        { "", "EOF while parsing a value at line 1 column 0" },
        { " \n ", "EOF while parsing a value at line 2 column 1" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(text_outcome<PushResp>(c.body), c.outcome) << c.body;

    auto r = json::from_text<PushResp>(cases[1].body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->request_id, "r");
    EXPECT_EQ(r->expires_in, 600u);
}

TEST(SigninServiceReaders, DeviceCodeNeedsAllSixMembers)
{
    ReadCase const cases[] = {
        { R"({"device_code":"d","user_code":"ABCD","verification_uri":"v","verification_uri_complete":"vc","expires_in":900,"interval":5})", "<ok>" },
        // The device grant makes `interval` optional; this service's answer must carry it.
        { R"({"device_code":"d","user_code":"ABCD","verification_uri":"v","verification_uri_complete":"vc","expires_in":900})",
            "missing field `interval` at line 1 column 111" },
        { R"({"device_code":"d","user_code":"ABCD","verification_uri":"v","expires_in":900,"interval":5})",
            "missing field `verification_uri_complete` at line 1 column 91" },
        { R"(["d","ABCD","v","vc",900])", "invalid length 5, expected struct DeviceCode with 6 elements at line 1 column 25" },
        { R"({"device_code":"d","user_code":"ABCD","verification_uri":"v","verification_uri_complete":"vc","expires_in":900,"interval":null})",
            "invalid type: null, expected u64 at line 1 column 126" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(text_outcome<DeviceCode>(c.body), c.outcome) << c.body;
}

TEST(SigninServiceReaders, Token)
{
    ReadCase const cases[] = {
        { R"({"access_token":"k","api_key_prefix":"nk_","device_id":"dev","gateway_url":"https://g","account":{"id":1},"org":null})", "<ok>" },
        { R"({"access_token":"k","api_key_prefix":"nk_","device_id":"dev","account":null,"org":"o"})", "<ok>" },
        { R"({"access_token":"k","api_key_prefix":"nk_","device_id":"dev","gateway_url":null,"account":1,"org":2})",
            "invalid type: null, expected a string at line 1 column 79" },
        { R"({"access_token":"k","api_key_prefix":"nk_","device_id":"dev","gateway_url":"g","org":2})", "missing field `account` at line 1 column 87" },
        { R"({"api_key_prefix":"nk_","device_id":"dev","account":1,"org":2})", "missing field `access_token` at line 1 column 62" },
        { R"({"access_token":7,"api_key_prefix":"nk_","device_id":"dev","account":1,"org":2})",
            "invalid type: integer `7`, expected a string at line 1 column 17" },
        // The array form may not stop early: `account` and `org` are required even though null is accepted.
        { R"(["k","nk_","dev","g",null,null])", "<ok>" },
        { R"(["k","nk_","dev","g"])", "invalid length 4, expected struct Token with 6 elements at line 1 column 21" },
        { "[]", "invalid length 0, expected struct Token with 6 elements at line 1 column 2" },
        { R"("k")", "invalid type: string \"k\", expected struct Token at line 1 column 3" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(text_outcome<Token>(c.body), c.outcome) << c.body;

    auto token = json::from_text<Token>(cases[1].body);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->access_token.view(), "k");
    EXPECT_EQ(token->gateway_url, "");
    EXPECT_TRUE(token->account.is_null());
    EXPECT_EQ(token->org, json::Value("o"));
}

TEST(SigninServiceReaders, Capabilities)
{
    ReadCase const cases[] = {
        { R"({"sign_in":true})", "<ok>" },
        { R"({"sign_in":false,"flows":["browser","device"],"web_url":"https://w","beta":1})", "<ok>" },
        { R"({"flows":[]})", "missing field `sign_in` at line 1 column 12" },
        { R"({"sign_in":true,"flows":null})", "invalid type: null, expected a sequence at line 1 column 28" },
        { R"({"sign_in":true,"web_url":null})", "invalid type: null, expected a string at line 1 column 30" },
        { R"({"sign_in":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 16" },
        { R"({"sign_in":true,"sign_in":false})", "duplicate field `sign_in` at line 1 column 25" },
        // Every field after `sign_in` is optional, so the array form may stop after any of them.
        { "[true]", "<ok>" },
        { R"([true,["a"]])", "<ok>" },
        { "[]", "invalid length 0, expected struct Capabilities with 3 elements at line 1 column 2" },
        { R"([true,[],"w",1])", "trailing characters at line 1 column 14" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(text_outcome<Capabilities>(c.body), c.outcome) << c.body;
}

TEST(SigninResults, ExactCompactBytes)
{
    EXPECT_EQ(signin_start_json({ "r1", "https://a/x?prompt=signup", "42", 1800 }),
        R"({"request_id":"r1","authorize_url":"https://a/x?prompt=signup","match_code":"42","expires_in":1800})");
    EXPECT_EQ(signin_start_json({}), R"({"request_id":"","authorize_url":"","match_code":"","expires_in":0})");
    EXPECT_EQ(device_start_json({ "ABCD-EFGH", "https://v", "https://v?c=ABCD-EFGH", 900 }),
        R"({"user_code":"ABCD-EFGH","verification_uri":"https://v","verification_uri_complete":"https://v?c=ABCD-EFGH","expires_in":900})");
    EXPECT_EQ(device_start_json({}), R"({"user_code":"","verification_uri":"","verification_uri_complete":"","expires_in":0})");
    EXPECT_EQ(signin_result_json({}), R"({"account":null,"org":null,"api_key_prefix":"","device_id":"","gateway_url":""})");
    EXPECT_EQ(json::to_pretty(SigninStartResult {}), "{\n  \"request_id\": \"\",\n  \"authorize_url\": \"\",\n  \"match_code\": \"\",\n  \"expires_in\": 0\n}");
}

TEST(SigninResults, ResultCarriesTheAccountUnreadAndNeverTheKey)
{
    auto token = json::from_text<Token>(
        R"({"org":{"seats":3,"name":"Acme"},"account":null,"device_id":"dev-1","api_key_prefix":"nk_live_ab","access_token":"nk_live_abcdef0123456789"})");
    ASSERT_TRUE(token) << token.error().message;
    SigninResult result { token->account, token->org, token->api_key_prefix, token->device_id, "https://gw.example" };
    auto text = signin_result_json(result);
    EXPECT_EQ(text, R"({"account":null,"org":{"name":"Acme","seats":3},"api_key_prefix":"nk_live_ab","device_id":"dev-1","gateway_url":"https://gw.example"})");
    EXPECT_EQ(text.find("access_token"), std::string::npos);
    EXPECT_EQ(text.find("abcdef0123456789"), std::string::npos);

    auto device = json::from_text<DeviceCode>(
        R"({"device_code":"secret-dc","user_code":"U","verification_uri":"v","verification_uri_complete":"vc","expires_in":5000,"interval":5})");
    ASSERT_TRUE(device);
    auto start = device_start_json({ device->user_code, device->verification_uri, device->verification_uri_complete, 1800 });
    EXPECT_EQ(start.find("device_code"), std::string::npos);
    EXPECT_EQ(start.find("secret-dc"), std::string::npos);
}

TEST(SigninResults, CapabilitiesWrittenBackWithEveryField)
{
    auto only_sign_in = json::from_text<Capabilities>(R"({"sign_in":true})");
    ASSERT_TRUE(only_sign_in);
    EXPECT_EQ(json::to_compact(*only_sign_in), R"({"sign_in":true,"flows":[],"web_url":""})");

    std::string const full = R"({"sign_in":false,"flows":["browser","device"],"web_url":"https://w/\"x\""})";
    auto back = json::from_text<Capabilities>(full);
    ASSERT_TRUE(back);
    EXPECT_EQ(json::to_compact(*back), full);
}

TEST(SecretString, WipesEveryByteItHeld)
{
    std::string text(64, 'k');
    char const* buffer = text.data();
    auto capacity = text.capacity();
    wipe_string(text);
    EXPECT_TRUE(text.empty());
    // clear() keeps the allocation, so the old buffer is still ours to look at.
    ASSERT_EQ(text.data(), buffer);
    for (std::size_t i = 0; i < capacity; ++i)
        ASSERT_EQ(buffer[i], '\0') << i;

    std::string short_text = "abc";
    wipe_string(short_text);
    EXPECT_EQ(std::memcmp(short_text.data(), "\0\0\0", 3), 0);
}

TEST(SecretString, MovesLeaveNothingBehind)
{
    for (std::size_t length : { 5u, 40u }) {
        SecretString a(std::string(length, 's'));
        SecretString b(std::move(a));
        EXPECT_TRUE(a.empty());
        // A short text sits inside the string object itself; those bytes are wiped too.
        for (std::size_t i = 0; i < std::min<std::size_t>(length, 15); ++i)
            ASSERT_EQ(a.view().data()[i], '\0') << i;
        EXPECT_EQ(b.view(), std::string(length, 's'));
        SecretString c;
        c = std::move(b);
        EXPECT_TRUE(b.empty());
        EXPECT_EQ(c.view().size(), length);
    }
}
