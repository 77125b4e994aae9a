// The loopback listener over real sockets: what the browser is answered, which requests end the
// wait, and how the deadline, a cancellation and slow or silent clients are handled.

#include "signin/loopback.h"

#include "signin_fixtures.h"

#include <gtest/gtest.h>

#include <future>

using namespace ostley;
using namespace ostley::signin;
using namespace std::chrono_literals;

namespace {

// Each wait started by serve() expects exactly this value, so a request that carries it with one
// more character is refused.
constexpr std::string_view state = "s0123456789abcdefghijk";

struct Served {
    std::uint16_t port;
    std::future<CallbackOutcome> outcome;
};

// The port is read before the listener moves into the task, since only the moved listener is used
// afterwards. The task holds the caller's flag by reference, so the flag must be declared before
// the Served value and outlive it. The future comes from std::async, so destroying it blocks until
// the wait has ended.
Served serve(std::atomic<bool> const& cancelled, std::chrono::milliseconds lifetime = 20s)
{
    auto listener = bind_loopback().value();
    auto port = listener.port();
    auto deadline = signin_clock().now() + lifetime;
    auto outcome = std::async(std::launch::async, [listener = std::move(listener), deadline, &cancelled]() mutable {
        return serve_loopback_callback(std::move(listener), state, deadline, cancelled);
    });
    return { port, std::move(outcome) };
}

std::string redirect(std::string_view query)
{
    return fmt::format("GET /callback?{} HTTP/1.1\r\nhost: 127.0.0.1\r\n\r\n", query);
}

std::size_t content_length(std::string const& response)
{
    auto at = response.find("content-length: ");
    // 16 is the length of "content-length: "; stoul stops at the carriage return after the digits.
    return std::stoul(response.substr(at + 16));
}

std::string body_of(std::string const& response)
{
    return response.substr(response.find("\r\n\r\n") + 4);
}

}

TEST(LoopbackListener, BadRequestsAreAnsweredAndTheWaitGoesOn)
{
    std::atomic<bool> cancelled { false };
    auto served = serve(cancelled);
    // One reason for refusal per entry: no state, a state one character too long, an error other
    // than access_denied, a wrong method, a path with a trailing slash, and 8192 bytes without a
    // line end.
    std::string const bad[] = {
        redirect("code=abc"),
        redirect(fmt::format("code=abc&state={}x", state)),
        redirect(fmt::format("error=server_error&state={}", state)),
        fmt::format("POST /callback?code=abc&state={} HTTP/1.1\r\n\r\n", state),
        "GET /callback/ HTTP/1.1\r\n\r\n",
        std::string(8192, 'a'), // judged from what was read: no line end in it
    };
    for (auto const& request : bad) {
        auto response = ostley::testing::send_to_loopback(served.port, request);
        EXPECT_EQ(response,
            "HTTP/1.1 400 Bad Request\r\ncontent-type: text/plain; charset=utf-8\r\ncache-control: no-store\r\nreferrer-policy: no-referrer\r\n"
            "content-length: 12\r\nconnection: close\r\n\r\nBad request.")
            << request.substr(0, 60);
    }
    // The task was launched with async, so a timeout here means that it is still running: none of
    // the refused requests ended the wait.
    EXPECT_EQ(served.outcome.wait_for(0ms), std::future_status::timeout);
    // The code arrives percent-encoded and must come out decoded: "a%2Bb" becomes "a+b".
    auto response = ostley::testing::send_to_loopback(served.port, redirect(fmt::format("code=a%2Bb&state={}", state)));
    EXPECT_TRUE(response.starts_with("HTTP/1.1 200 OK\r\ncontent-type: text/html; charset=utf-8\r\n"));
    EXPECT_EQ(content_length(response), signed_in_page().size());
    EXPECT_EQ(body_of(response), signed_in_page());
    auto outcome = served.outcome.get();
    EXPECT_EQ(outcome.kind, CallbackOutcome::Kind::Code);
    EXPECT_EQ(outcome.code.view(), "a+b");
}

TEST(LoopbackListener, DenialShowsTheDeniedPage)
{
    std::atomic<bool> cancelled { false };
    auto served = serve(cancelled);
    // The query carries a code beside the error, and the denial must win over it.
    auto response = ostley::testing::send_to_loopback(served.port, redirect(fmt::format("error=access_denied&code=abc&state={}", state)));
    EXPECT_EQ(body_of(response), denied_page());
    EXPECT_NE(denied_page().find("Sign-in was denied."), std::string_view::npos);
    EXPECT_EQ(served.outcome.get().kind, CallbackOutcome::Kind::Denied);
}

TEST(LoopbackListener, SilentAndUnfinishedClientsGetTheirAnswerAfterThreeSeconds)
{
    std::atomic<bool> cancelled { false };
    auto served = serve(cancelled);
    // The first request sends no bytes. The second has one line end but no blank line, so its
    // headers never finish.
    for (std::string const request : { "", "GET /callback?code=abc HTTP/1.1\n" }) {
        auto began = std::chrono::steady_clock::now();
        // The client keeps its side open: only the listener's read allowance ends the exchange.
        auto response = ostley::testing::send_to_loopback(served.port, request);
        auto took = std::chrono::steady_clock::now() - began;
        EXPECT_TRUE(response.starts_with("HTTP/1.1 400 Bad Request")) << request;
        EXPECT_GE(took, 2900ms) << request;
        EXPECT_LT(took, 4s) << request;
    }
    // Neither exchange ended the wait, so the flag has to; without it get() would block for the
    // rest of the 20 seconds and report TimedOut.
    cancelled = true;
    EXPECT_EQ(served.outcome.get().kind, CallbackOutcome::Kind::Cancelled);
}

TEST(LoopbackListener, DeadlineAndCancellation)
{
    std::atomic<bool> cancelled { false };
    auto timed = serve(cancelled, 200ms);
    auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(timed.outcome.get().kind, CallbackOutcome::Kind::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 400ms);

    auto waiting = serve(cancelled);
    // Gives the task time to enter its wait, so that the flag is raised during the wait and not
    // before it.
    std::this_thread::sleep_for(50ms);
    cancelled = true;
    ASSERT_EQ(waiting.outcome.wait_for(150ms), std::future_status::ready);
    EXPECT_EQ(waiting.outcome.get().kind, CallbackOutcome::Kind::Cancelled);

    // Both at once: the cancellation wins.
    auto both = serve(cancelled, 0ms);
    // The flag is still true from the step above, and a lifetime of 0ms puts the deadline in the
    // past by the time the task looks at it.
    EXPECT_EQ(both.outcome.get().kind, CallbackOutcome::Kind::Cancelled);
}
