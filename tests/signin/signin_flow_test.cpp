// The sign-in commands end to end through the dispatcher: the loopback stand-in of the sign-in
// service, a browser that follows the redirect over a real socket, the real Secret Service, and a
// clock that lets the long deadlines pass at once.

#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "json/reader.h"
#include "platform/crypto.h"
#include "signin/credential_store.h"
#include "signin/handover.h"
#include "signin/signin_state.h"
#include "signin/pkce.h"

#include "fixtures.h"
#include "signin_fixtures.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

using namespace ostley;
using namespace ostley::signin;
using namespace std::chrono_literals;
using ostley::testing::HttpStub;
using ostley::testing::StubResponse;

namespace {

constexpr std::string_view new_key = "vmr_new0123456789secret";

std::string token_body(std::string_view gateway_url = "https://elsewhere.example")
{
    return fmt::format(R"({{"access_token":"{}","api_key_prefix":"vmr_new0","device_id":"dev-1","gateway_url":"{}","account":{{"email":"a@b.example"}},"org":null}})",
        new_key, gateway_url);
}

std::string push_body(int expires_in)
{
    return fmt::format(R"({{"request_id":"req 1/x","authorize_url":"https://auth.example/authorize?r=1","match_code":"AB12","expires_in":{}}})", expires_in);
}

std::string device_code_body(int expires_in, int interval)
{
    return fmt::format(R"({{"device_code":"dc-1","user_code":"ABCD-EFGH","verification_uri":"https://auth.example/device",)"
                       R"("verification_uri_complete":"https://auth.example/device?code=ABCD","expires_in":{},"interval":{}}})",
        expires_in, interval);
}

StubResponse json_answer(int status, std::string body, std::chrono::milliseconds delay = 0ms)
{
    return StubResponse { .status = status, .headers = { { "content-type", "application/json" } }, .body = std::move(body), .delay = delay };
}

// Outlives every detached clipboard-clearing thread of the process.
ostley::testing::WarpClock& warp_clock()
{
    static auto* clock = new ostley::testing::WarpClock;
    return *clock;
}

class SigninFlowTest : public ostley::testing::SigninTest {
protected:
    void SetUp() override
    {
        SigninTest::SetUp();
        warp_clock().before_sleep = nullptr;
        use_signin_clock(nullptr);
        use_browser_opener(&m_browser);
        platform::set_secret_clipboard(&m_clipboard);
        m_service.route("POST", "/auth/ostley/requests", json_answer(200, push_body(3600)));
        m_service.route("POST", "/auth/token", json_answer(200, token_body()));
        m_service.route("DELETE", "/me/devices/current", json_answer(200, "{}"));
        m_service.route("DELETE", "/auth/ostley/requests/req+1%2Fx", json_answer(200, "{}"));
    }

    void TearDown() override
    {
        (void)run("signin_cancel");
        use_signin_clock(nullptr);
        use_browser_opener(nullptr);
        platform::set_secret_clipboard(nullptr);
        SigninTest::TearDown();
    }

    std::string run(std::string_view name, std::string_view args = "{}")
    {
        auto reply = commands::run_now(m_shell, name, args);
        return reply ? *reply : "error: " + reply.error();
    }

    std::string gateway_args() const { return fmt::format(R"({{"gatewayUrl":"{}"}})", m_service.url()); }

    std::vector<ostley::testing::StubRequest> requests_to(std::string_view method, std::string_view target) const
    {
        std::vector<ostley::testing::StubRequest> found;
        for (auto& request : m_service.requests())
            if (request.method == method && request.target == target)
                found.push_back(request);
        return found;
    }

    std::optional<std::string> stored_key()
    {
        set_credentials_cache(std::nullopt);
        auto loaded = load_gateway_credentials();
        return loaded ? std::optional(loaded->key) : std::nullopt;
    }

    void keep_a_refused_key()
    {
        ostley::testing::ScriptedStore refusing;
        refusing.failing_writes = { "gateway-key" };
        use_credential_store(&refusing);
        m_browser.approve_with(m_service, "code-1");
        ASSERT_EQ(run("signin_start", gateway_args()).substr(0, 1), "{");
        EXPECT_EQ(run("signin_wait"), "error: signin:keychain prefix=vmr_new0: Platform secure storage failure: the store said no");
        use_credential_store(nullptr);
    }

    HttpStub m_service;
    ostley::testing::StandInBrowser m_browser;
    ostley::testing::RecordingClipboard m_clipboard;
    AppShell m_shell;
};

}

TEST_F(SigninFlowTest, BrowserSigninStoresTheKeyAndAnswersWithoutIt)
{
    m_browser.approve_with(m_service, "code-1");
    auto started = run("signin_start", fmt::format(R"({{"gatewayUrl":"{}/","signup":true}})", m_service.url()));
    EXPECT_EQ(started, R"({"request_id":"req 1/x","authorize_url":"https://auth.example/authorize?r=1","match_code":"AB12","expires_in":1800})");
    EXPECT_EQ(m_browser.opened(), std::vector<std::string> { "https://auth.example/authorize?r=1&prompt=signup" });

    auto finished = run("signin_wait");
    // The token's own address is another origin, so the checked one is kept.
    EXPECT_EQ(finished, fmt::format(R"({{"account":{{"email":"a@b.example"}},"org":null,"api_key_prefix":"vmr_new0","device_id":"dev-1","gateway_url":"{}"}})",
                            m_service.url()));
    EXPECT_EQ(stored_key(), std::string(new_key));
    ASSERT_EQ(m_browser.responses().size(), 1u);
    EXPECT_TRUE(m_browser.responses()[0].starts_with("HTTP/1.1 200 OK\r\ncontent-type: text/html; charset=utf-8\r\n"));
    EXPECT_NE(m_browser.responses()[0].find("You're signed in to Ostley."), std::string::npos);

    auto push = ostley::testing::StandInBrowser::last_push_body(m_service);
    EXPECT_EQ(push.find("client_id")->as_string(), "nestrel-ostley");
    EXPECT_EQ(push.find("code_challenge_method")->as_string(), "S256");
    EXPECT_TRUE(push.find("redirect_uri")->as_string().starts_with("http://127.0.0.1:"));
    EXPECT_EQ(push.find("device")->find("os")->as_string(), "Linux");
    auto exchange_requests = requests_to("POST", "/auth/token");
    ASSERT_EQ(exchange_requests.size(), 1u);
    auto exchange = json::parse(exchange_requests[0].body).value();
    EXPECT_EQ(exchange.find("grant_type")->as_string(), "authorization_code");
    EXPECT_EQ(exchange.find("code")->as_string(), "code-1");
    EXPECT_EQ(exchange.find("redirect_uri")->as_string(), push.find("redirect_uri")->as_string());
    // The verifier sent is the one the challenge was made from.
    auto digest = platform::sha256(exchange.find("code_verifier")->as_string());
    EXPECT_EQ(base64url_encode(std::string_view(reinterpret_cast<char const*>(digest.data()), digest.size())), push.find("code_challenge")->as_string());
    EXPECT_EQ(exchange_requests[0].header("x-nestrel-surface"), "ostley-linux");
    EXPECT_TRUE(exchange_requests[0].header("user-agent").value_or("").starts_with("nestrel-ostley/"));

    // The attempt is over: the slot is free again and nothing is left to wait for.
    EXPECT_EQ(run("signin_wait"), "error: signin:no_request");
    EXPECT_EQ(run("signin_start", gateway_args()).substr(0, 1), "{");
}

TEST_F(SigninFlowTest, StartFailuresLeaveTheSlotAsItWas)
{
    EXPECT_EQ(run("signin_start", R"({"gatewayUrl":"http://example.com"})"), "error: signin:bad_gateway_url");
    EXPECT_EQ(run("signin_start", gateway_args()).substr(0, 1), "{");
    EXPECT_EQ(run("signin_start", gateway_args()), "error: signin:busy");
    EXPECT_EQ(run("signin_device_start", gateway_args()), "error: signin:busy");
    EXPECT_EQ(run("signin_cancel"), "null");

    m_service.route("POST", "/auth/ostley/requests", json_answer(400, R"({"error":"invalid_grant"})"));
    EXPECT_EQ(run("signin_start", gateway_args()), "error: signin:invalid_grant");
    m_service.route("POST", "/auth/ostley/requests", json_answer(200, push_body(600)));
    EXPECT_EQ(run("signin_start", gateway_args()).substr(0, 1), "{");
}

TEST_F(SigninFlowTest, WaitEndsAsTheRedirectSays)
{
    struct Case {
        std::string query;
        StubResponse token;
        std::string result;
    } const cases[] = {
        { "error=access_denied&code=x", json_answer(200, token_body()), "error: signin:denied" },
        { "code=c2", json_answer(400, R"({"error":"invalid_grant"})"), "error: signin:invalid_grant" },
        { "code=c3", json_answer(200, R"({"api_key_prefix":"vmr_"})"), "error: signin:server" },
    };
    for (auto const& c : cases) {
        m_service.route("POST", "/auth/token", c.token);
        m_browser.approve_with(m_service, "", c.query);
        ASSERT_EQ(run("signin_start", gateway_args()).substr(0, 1), "{") << c.query;
        EXPECT_EQ(run("signin_wait"), c.result) << c.query;
    }
    EXPECT_EQ(stored_key(), std::nullopt);
}

TEST_F(SigninFlowTest, ListenerDeadlineIsTheCappedLifetimePlusAMinute)
{
    use_signin_clock(&warp_clock());
    std::chrono::milliseconds longest_pause { 0 };
    warp_clock().before_sleep = [&](std::chrono::milliseconds pause) { longest_pause = std::max(longest_pause, pause); };
    for (auto [expires_in, deadline] : std::vector<std::pair<int, int>> { { 600, 660 }, { 3600, 1860 } }) {
        m_service.route("POST", "/auth/ostley/requests", json_answer(200, push_body(expires_in)));
        // The clock is real time plus the jumps of its sleeps, and with the real time the start and
        // the wait took the jumps reach the deadline. The wait looks at the clock between pauses, so
        // the jumps pass the deadline by at most the pause after the last look before it, when the
        // real time is shorter than that pause (as it is on a fast, idle machine).
        auto real_start = std::chrono::steady_clock::now();
        ASSERT_EQ(run("signin_start", gateway_args()).substr(0, 1), "{");
        auto before = warp_clock().warped();
        EXPECT_EQ(run("signin_wait"), "error: signin:timeout");
        auto jumped = warp_clock().warped() - before;
        auto real = std::chrono::steady_clock::now() - real_start;
        EXPECT_GE(jumped + real, std::chrono::seconds(deadline) - 1s) << expires_in;
        EXPECT_LE(jumped, std::chrono::seconds(deadline) + longest_pause) << expires_in << ", having waited "
                                                                          << std::chrono::duration_cast<std::chrono::milliseconds>(real).count() << " ms for real";
    }
    warp_clock().before_sleep = nullptr;
}

TEST_F(SigninFlowTest, CancelDuringTheWaitEndsItAndWithdrawsTheRequest)
{
    ASSERT_EQ(run("signin_start", gateway_args()).substr(0, 1), "{");
    auto wait = std::async(std::launch::async, [&] { return run("signin_wait"); });
    // Only the wait answers the listener: once a stray request is answered, the wait is under way
    // (a fixed pause let the cancel come first on a busy machine, and the wait then found nothing).
    auto redirect = ostley::testing::StandInBrowser::last_push_body(m_service).find("redirect_uri")->as_string();
    auto port = static_cast<std::uint16_t>(std::stoi(redirect.substr(redirect.rfind(':') + 1)));
    ASSERT_TRUE(ostley::testing::send_to_loopback(port, "GET /favicon.ico HTTP/1.1\r\n\r\n").starts_with("HTTP/1.1 400 Bad Request"));
    auto cancelled_at = std::chrono::steady_clock::now();
    EXPECT_EQ(run("signin_cancel"), "null");
    ASSERT_EQ(wait.wait_for(2s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 1s);
    EXPECT_EQ(wait.get(), "error: signin:cancelled");
    auto withdrawals = requests_to("DELETE", "/auth/ostley/requests/req+1%2Fx");
    ASSERT_EQ(withdrawals.size(), 1u);
    EXPECT_EQ(withdrawals[0].body, fmt::format(R"({{"state":"{}"}})", ostley::testing::StandInBrowser::last_push_body(m_service).find("state")->as_string()));
    // A cancel with nothing under way sends nothing.
    EXPECT_EQ(run("signin_cancel"), "null");
    EXPECT_EQ(requests_to("DELETE", "/auth/ostley/requests/req+1%2Fx").size(), 1u);
}

TEST_F(SigninFlowTest, CancelWhileTheServiceIsAskedEndsTheStart)
{
    m_service.route("POST", "/auth/ostley/requests", json_answer(200, push_body(600), 600ms));
    auto start = std::async(std::launch::async, [&] { return run("signin_start", gateway_args()); });
    ASSERT_TRUE(m_service.wait_for_requests(1));
    EXPECT_EQ(run("signin_cancel"), "null");
    EXPECT_EQ(start.get(), "error: signin:cancelled");
    EXPECT_TRUE(m_browser.opened().empty());
    ASSERT_TRUE(m_service.wait_for_requests(2));
    EXPECT_EQ(requests_to("DELETE", "/auth/ostley/requests/req+1%2Fx").size(), 1u);
    EXPECT_EQ(run("signin_wait"), "error: signin:no_request");
}

TEST_F(SigninFlowTest, KeyThatArrivesAfterACancelIsRevoked)
{
    m_service.route("POST", "/auth/token", json_answer(200, token_body(), 600ms));
    m_browser.approve_with(m_service, "code-1");
    ASSERT_EQ(run("signin_start", gateway_args()).substr(0, 1), "{");
    auto wait = std::async(std::launch::async, [&] { return run("signin_wait"); });
    ASSERT_TRUE(m_service.wait_for_requests(2)); // the push and the code exchange
    EXPECT_EQ(run("signin_cancel"), "null");
    EXPECT_EQ(wait.get(), "error: signin:cancelled");
    auto revocations = requests_to("DELETE", "/me/devices/current");
    ASSERT_EQ(revocations.size(), 1u);
    EXPECT_EQ(revocations[0].header("authorization"), fmt::format("Bearer {}", new_key));
    EXPECT_EQ(stored_key(), std::nullopt);
}

TEST_F(SigninFlowTest, RefusedKeyIsHeldForTenMinutes)
{
    use_signin_clock(&warp_clock());
    keep_a_refused_key();
    EXPECT_EQ(stored_key(), std::nullopt);
    ostley::testing::ScriptedStore refusing;
    refusing.failing_writes = { "gateway-key" };
    use_credential_store(&refusing);
    EXPECT_EQ(run("signin_keychain_retry"), "error: signin:keychain: Platform secure storage failure: the store said no");
    use_credential_store(nullptr);
    warp_clock().advance(599s);
    EXPECT_EQ(run("signin_keychain_retry"), fmt::format("[true,\"vmr_new01234\u2026\",\"{}\"]", m_service.url()));
    EXPECT_EQ(stored_key(), std::string(new_key));
    EXPECT_EQ(run("signin_keychain_retry"), "error: signin:no_pending_key");

    keep_a_refused_key();
    warp_clock().advance(600s);
    EXPECT_EQ(run("signin_copy_key"), "error: signin:no_pending_key");
    EXPECT_EQ(run("signin_keychain_retry"), "error: signin:no_pending_key");
}

TEST_F(SigninFlowTest, CopiedKeyIsASecretTakenBackAfterAMinute)
{
    use_signin_clock(&warp_clock());
    keep_a_refused_key();
    std::promise<void> copied_elsewhere;
    auto gate = copied_elsewhere.get_future().share();
    warp_clock().before_sleep = [gate](std::chrono::milliseconds duration) {
        if (duration == 60s)
            gate.wait();
    };
    EXPECT_EQ(run("signin_copy_key"), "null");
    EXPECT_EQ(m_clipboard.held(), new_key);
    copied_elsewhere.set_value();
    for (int i = 0; i < 200 && m_clipboard.log().size() < 2; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(m_clipboard.log(), (std::vector<std::string> { "set", "cleared" }));
    EXPECT_EQ(m_clipboard.held(), "");

    // Text the user copied since is left alone.
    std::promise<void> second_gate;
    auto second = second_gate.get_future().share();
    warp_clock().before_sleep = [second](std::chrono::milliseconds duration) {
        if (duration == 60s)
            second.wait();
    };
    EXPECT_EQ(run("signin_copy_key"), "null");
    m_clipboard.user_copies("something else");
    second_gate.set_value();
    for (int i = 0; i < 200 && m_clipboard.log().size() < 4; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(m_clipboard.log(), (std::vector<std::string> { "set", "cleared", "set", "left" }));
    EXPECT_EQ(m_clipboard.held(), "something else");
}

TEST_F(SigninFlowTest, DeviceSigninPollsUntilApproved)
{
    use_signin_clock(&warp_clock());
    m_service.route("POST", "/auth/device/code", json_answer(200, device_code_body(7200, 0)));
    m_service.route("POST", "/auth/token", json_answer(400, R"({"error":"authorization_pending"})"));
    // Approved on the page while the third pause runs. The pauses are counted in polls, not in
    // slices: the clock counts real time too, so a busy machine needs fewer slices for a pause.
    bool approved = false;
    warp_clock().before_sleep = [&](std::chrono::milliseconds slice) {
        EXPECT_EQ(slice, 250ms);
        if (!approved && requests_to("POST", "/auth/token").size() == 2) {
            approved = true;
            m_service.route("POST", "/auth/token", json_answer(200, token_body(m_service.url())));
        }
    };
    EXPECT_EQ(run("signin_device_start", gateway_args()),
        R"({"user_code":"ABCD-EFGH","verification_uri":"https://auth.example/device","verification_uri_complete":"https://auth.example/device?code=ABCD","expires_in":1800})");
    EXPECT_EQ(m_browser.opened(), std::vector<std::string> { "https://auth.example/device?code=ABCD" });
    auto before = warp_clock().now();
    EXPECT_EQ(run("signin_device_wait"),
        fmt::format(R"({{"account":{{"email":"a@b.example"}},"org":null,"api_key_prefix":"vmr_new0","device_id":"dev-1","gateway_url":"{}"}})", m_service.url()));
    // Three pauses of 5 seconds (an interval of 0 is raised to 5), in slices of a quarter second.
    EXPECT_TRUE(approved);
    EXPECT_GE(warp_clock().now() - before, 15s);
    EXPECT_EQ(requests_to("POST", "/auth/token").size(), 3u);
    auto code_request = json::parse(requests_to("POST", "/auth/device/code").at(0).body).value();
    EXPECT_EQ(code_request.find("client_id")->as_string(), "nestrel-ostley");
    EXPECT_TRUE(code_request.find("device")->find("install_id")->is_string());
    auto poll = json::parse(requests_to("POST", "/auth/token").at(0).body).value();
    EXPECT_EQ(poll.find("grant_type")->as_string(), "urn:ietf:params:oauth:grant-type:device_code");
    EXPECT_EQ(poll.find("device_code")->as_string(), "dc-1");
    EXPECT_EQ(stored_key(), std::string(new_key));
    EXPECT_EQ(run("signin_device_wait"), "error: signin:no_request");
}

TEST_F(SigninFlowTest, DeviceWaitEndings)
{
    use_signin_clock(&warp_clock());
    struct Case {
        std::string code;
        StubResponse token;
        std::string result;
        std::size_t token_requests;
        std::size_t revocations;
    } const cases[] = {
        { device_code_body(0, 5), json_answer(200, token_body()), "error: signin:expired", 0, 0 },
        { device_code_body(600, 5), json_answer(429, R"({"error":"whatever"})"), "error: signin:rate_limited", 1, 0 },
        { device_code_body(600, 5), json_answer(400, R"({"error":"access_denied"})"), "error: signin:denied", 1, 0 },
        { device_code_body(600, 5), json_answer(400, R"({"error":"expired_token"})"), "error: signin:expired", 1, 0 },
        // The one request the limit leaves room for is slow: its key comes too late and is revoked.
        { device_code_body(6, 5), json_answer(200, token_body(), 1200ms), "error: signin:expired", 1, 1 },
    };
    for (auto const& c : cases) {
        auto tokens_before = requests_to("POST", "/auth/token").size();
        auto revocations_before = requests_to("DELETE", "/me/devices/current").size();
        m_service.route("POST", "/auth/device/code", json_answer(200, c.code));
        m_service.route("POST", "/auth/token", c.token);
        ASSERT_EQ(run("signin_device_start", gateway_args()).substr(0, 1), "{") << c.code;
        EXPECT_EQ(run("signin_device_wait"), c.result) << c.code;
        EXPECT_EQ(requests_to("POST", "/auth/token").size() - tokens_before, c.token_requests) << c.code;
        EXPECT_EQ(requests_to("DELETE", "/me/devices/current").size() - revocations_before, c.revocations) << c.code;
    }
    EXPECT_EQ(stored_key(), std::nullopt);

    m_service.route("POST", "/auth/device/code", StubResponse { .status = 200, .headers = {}, .body = "not json", .delay = 0ms });
    EXPECT_EQ(run("signin_device_start", gateway_args()), "error: signin:server");
    EXPECT_EQ(run("signin_device_wait"), "error: signin:no_request");
}

TEST_F(SigninFlowTest, CancelEndsADevicePollWithinAQuarterSecond)
{
    m_service.route("POST", "/auth/device/code", json_answer(200, device_code_body(600, 5)));
    m_service.route("POST", "/auth/token", json_answer(400, R"({"error":"authorization_pending"})"));
    ASSERT_EQ(run("signin_device_start", gateway_args()).substr(0, 1), "{");
    auto wait = std::async(std::launch::async, [&] { return run("signin_device_wait"); });
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(run("signin_cancel"), "null");
    ASSERT_EQ(wait.wait_for(1s), std::future_status::ready);
    EXPECT_EQ(wait.get(), "error: signin:cancelled");
    EXPECT_TRUE(requests_to("POST", "/auth/token").empty());
}

TEST_F(SigninFlowTest, SignoutNotes)
{
    struct Case {
        StubResponse revocation;
        std::string result;
    } const cases[] = {
        { json_answer(200, "{}"), R"({"revoked":true,"note":"Signed out. This device was revoked and its key deleted from this computer."})" },
        { json_answer(401, ""), R"({"revoked":false,"note":"Signed out. The key had already been revoked; it was removed from this computer."})" },
        { json_answer(403, R"({"error":"not_a_device_key"})"),
            "{\"revoked\":false,\"note\":\"Signed out. This was a pasted key, so it was only removed from this computer \u2014 revoke it on the web "
            "under API keys if you no longer need it.\"}" },
        { json_answer(500, ""),
            R"({"revoked":false,"note":"Signed out on this computer, but Vemra couldn't be reached to revoke the device. Revoke it on the web under Devices."})" },
    };
    for (auto const& c : cases) {
        ASSERT_TRUE(store_gateway_credentials("vmr_stored0123456789", m_service.url()));
        m_service.route("DELETE", "/me/devices/current", c.revocation);
        EXPECT_EQ(run("signout"), c.result);
        EXPECT_EQ(stored_key(), std::nullopt);
        EXPECT_EQ(requests_to("DELETE", "/me/devices/current").back().header("authorization"), "Bearer vmr_stored0123456789");
    }
    auto sent = m_service.requests().size();
    EXPECT_EQ(run("signout"), R"({"revoked":false,"note":"Signed out. No key was stored."})");
    EXPECT_EQ(m_service.requests().size(), sent);
}

TEST_F(SigninFlowTest, SignoutSaysSoWhenTheKeyCouldNotBeDeleted)
{
    ASSERT_TRUE(store_gateway_credentials("vmr_stored0123456789", m_service.url()));
    ostley::testing::ScriptedStore stuck;
    stuck.failing_removes = { "gateway-key" };
    use_credential_store(&stuck);
    EXPECT_EQ(run("signout"),
        R"({"revoked":true,"note":"Not fully signed out. This device was revoked, but its key couldn't be deleted from this computer: Platform secure storage failure: the store said no"})");
    use_credential_store(nullptr);
    EXPECT_EQ(platform::system_credential_store().read("ai.nestrel.ostley", "gateway-key").value_or(""), "vmr_stored0123456789");
}

TEST_F(SigninFlowTest, AccountFetchRetriesAFreshKey)
{
    use_signin_clock(&warp_clock());
    warp_clock().advance(31s); // keys stored by earlier tests are no longer fresh
    ASSERT_TRUE(store_gateway_credentials("vmr_stored0123456789", m_service.url()));
    m_service.route("GET", "/me", json_answer(401, ""));
    m_service.route("GET", "/me/prefs", json_answer(200, R"({"version":3})"));
    EXPECT_EQ(run("account_fetch"), "error: signin:unauthorized");
    EXPECT_EQ(requests_to("GET", "/me").size(), 1u);

    m_shell.state().get<SigninState>()->keys.note_key_stored(true);
    warp_clock().before_sleep = [&](std::chrono::milliseconds duration) {
        if (duration == 5s)
            m_service.route("GET", "/me", json_answer(200, R"({"name":"A"})"));
    };
    EXPECT_EQ(run("account_fetch"), R"({"me":{"name":"A"},"org_settings":null,"prefs":{"version":3}})");
    EXPECT_EQ(requests_to("GET", "/me").size(), 4u); // after waits of 2 and 5 seconds

    warp_clock().before_sleep = nullptr;
    m_service.route("GET", "/me", json_answer(401, ""));
    warp_clock().advance(31s);
    EXPECT_EQ(run("account_fetch"), "error: signin:unauthorized");
    EXPECT_EQ(requests_to("GET", "/me").size(), 5u);

    EXPECT_TRUE(clear_gateway_credentials());
    EXPECT_EQ(run("account_fetch"), "error: signin:no_key");
}

TEST_F(SigninFlowTest, VoicePreferencesKeepEverythingElse)
{
    ASSERT_TRUE(store_gateway_credentials("vmr_stored0123456789", m_service.url()));
    m_service.route("GET", "/me/prefs", json_answer(200, R"({"version":7,"prefs":{"theme":"dark","agent":{"model":"m","voice":{"style":"ste"}}}})"));
    m_service.route("PUT", "/me/prefs", json_answer(200, R"({"ok":true})"));
    EXPECT_EQ(run("voice_prefs_put", R"({"style":"raw","language":"pt-BR"})"), R"({"ok":true})");
    auto put = requests_to("PUT", "/me/prefs").at(0);
    EXPECT_EQ(put.header("if-match"), "\"7\"");
    EXPECT_EQ(put.body, R"({"prefs":{"agent":{"model":"m","voice":{"language":"pt-BR","style":"raw"}},"theme":"dark"}})");

    auto sent = m_service.requests().size();
    for (auto const* args : { R"({"style":"Raw","language":"en"})", R"({"style":"raw","language":"en_US"})" })
        EXPECT_EQ(run("voice_prefs_put", args), "error: signin:server") << args;
    EXPECT_EQ(m_service.requests().size(), sent);

    m_service.route("GET", "/me/prefs", json_answer(200, R"({"prefs":[]})"));
    m_service.route("PUT", "/me/prefs", json_answer(412, ""));
    EXPECT_EQ(run("voice_prefs_put", R"({"style":"ste","language":"en"})"), "error: signin:server");
    auto puts = requests_to("PUT", "/me/prefs");
    ASSERT_EQ(puts.size(), 3u); // one round more after the version conflict, no third
    EXPECT_EQ(puts.back().header("if-match"), "\"0\"");
    EXPECT_EQ(puts.back().body, R"({"prefs":{"agent":{"voice":{"language":"en","style":"ste"}}}})");
}

TEST_F(SigninFlowTest, CapabilitiesFallBackToTheDefault)
{
    m_service.route("GET", "/auth/capabilities", json_answer(200, R"({"sign_in":true,"flows":["browser","device"],"web_url":"https://w.example"})"));
    EXPECT_EQ(run("signin_capabilities", gateway_args()), R"({"sign_in":true,"flows":["browser","device"],"web_url":"https://w.example"})");
    m_service.route("GET", "/auth/capabilities", json_answer(302, "moved"));
    EXPECT_EQ(run("signin_capabilities", gateway_args()), R"({"sign_in":false,"flows":[],"web_url":""})");
    EXPECT_EQ(run("signin_capabilities", R"({"gatewayUrl":"ftp://x"})"), "error: signin:bad_gateway_url");
    // Nothing listens on the discard port: the server could not be asked, which is not the same as
    // a server without browser sign-in.
    EXPECT_EQ(run("signin_capabilities", R"({"gatewayUrl":"http://127.0.0.1:9"})"), "error: signin:network");
}

TEST_F(SigninFlowTest, CommandLineToolGetsTheKeyOnItsInputOnly)
{
    auto bin = home() / "bin";
    std::filesystem::create_directories(bin);
    {
        std::ofstream tool(bin / "nestrelctl");
        tool << "#!/bin/sh\nread key\necho \"args: $*\"\necho \"key: $key\"\necho \"warn\" >&2\nexit ${TOOL_EXIT:-0}\n";
    }
    std::filesystem::permissions(bin / "nestrelctl", std::filesystem::perms::owner_all);
    ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
    EXPECT_EQ(run("route_cli_through_nestrel"), "error: signin:no_key");
    ASSERT_TRUE(store_gateway_credentials("vmr_stored0123456789", m_service.url()));
    EXPECT_EQ(run("route_cli_through_nestrel"),
        fmt::format("\"args: repair --key-stdin {} --with-claude-codex\\nkey: vmr_\u2026\\nwarn\\n\"", m_service.url()));
    ScopedEnv failing("TOOL_EXIT", "3");
    EXPECT_EQ(run("route_cli_through_nestrel"),
        fmt::format("error: nestrelctl repair failed: args: repair --key-stdin {} --with-claude-codex\nkey: vmr_\u2026\nwarn", m_service.url()));
    ScopedEnv nowhere("PATH", (home() / "empty").string());
    EXPECT_EQ(run("route_cli_through_nestrel"), "error: signin:no_nestrelctl");
}
