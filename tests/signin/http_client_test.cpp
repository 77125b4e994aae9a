#include "platform/http.h"
#include "support/http_stub.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace ostley;
using namespace ostley::platform;
using ostley::testing::HttpStub;

TEST(HttpClient, SendsHeadersInOrderAndReturnsAnyStatus)
{
    HttpStub stub;
    stub.route("PUT", "/thing", { .status = 500, .headers = { { "X-Reply", "yes" } }, .body = "broken" });
    http::Request request { .method = "PUT", .url = stub.url() + "/thing", .headers = { { "b-second", "2" }, { "a-first", "1" }, { "empty", "" } }, .body = "payload" };
    auto response = http::send(request);
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status, 500);
    EXPECT_EQ(response->body, "broken");
    EXPECT_EQ(response->header("x-reply"), "yes");
    auto recorded = stub.requests().at(0);
    EXPECT_EQ(recorded.method, "PUT");
    EXPECT_EQ(recorded.body, "payload");
    EXPECT_EQ(recorded.header("empty"), "");
    std::vector<std::string> names;
    for (auto const& [name, value] : recorded.headers)
        if (name == "a-first" || name == "b-second")
            names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string> { "b-second", "a-first" }));
    EXPECT_EQ(recorded.header("expect"), std::nullopt);
    EXPECT_EQ(recorded.header("user-agent"), std::nullopt);
}

TEST(HttpClient, NeverFollowsARedirect)
{
    HttpStub stub;
    stub.route("GET", "/from", { .status = 302, .headers = { { "location", "/to" } }, .body = "" });
    stub.route("GET", "/to", { .status = 200, .body = "followed" });
    auto response = http::send({ .url = stub.url() + "/from" });
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 302);
    EXPECT_EQ(stub.requests().size(), 1u);
}

TEST(HttpClient, TheDeadlineCoversTheWholeExchange)
{
    HttpStub stub;
    stub.route("GET", "/slow", { .status = 200, .body = "late", .delay = std::chrono::seconds(5) });
    auto started = std::chrono::steady_clock::now();
    auto response = http::send({ .url = stub.url() + "/slow", .timeout = std::chrono::milliseconds(300) });
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(response);
    EXPECT_NE(response.error().message.find("imed out"), std::string::npos) << response.error().message;
    EXPECT_LT(took, std::chrono::seconds(3));
}

TEST(HttpClient, RefusesHeadersThatWouldSplitTheRequestAndOtherSchemes)
{
    HttpStub stub;
    auto injected = http::send({ .url = stub.url() + "/", .headers = { { "x-a", "1\r\nx-b: 2" } } });
    ASSERT_FALSE(injected);
    EXPECT_EQ(injected.error().message, "invalid request header x-a");
    EXPECT_FALSE(http::send({ .url = "file:///etc/hostname" }));
    EXPECT_TRUE(stub.requests().empty());
}

TEST(HttpClient, TheBodyCapKeepsTheStatus)
{
    HttpStub stub;
    stub.route("GET", "/big", { .status = 404, .body = std::string(4096, 'x') });
    auto response = http::send({ .url = stub.url() + "/big", .max_response_bytes = 1000 });
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 404);
    EXPECT_EQ(response->body_error, "the response body is larger than 1000 bytes");
}

namespace {

bool curl_is_loaded()
{
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find("libcurl") != std::string::npos;
}

}

// libcurl and the libraries it needs stay out of the process until the first request: a program
// that links it pays for loading them at every start.
TEST(HttpClient, LoadsTheLibraryOnlyForTheFirstRequest)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process, which nothing has sent from yet
    EXPECT_EXIT(
        {
            if (curl_is_loaded())
                std::exit(1);
            HttpStub stub;
            stub.route("GET", "/", { .status = 204, .body = "" });
            auto response = http::send({ .url = stub.url() + "/" });
            if (!response || response->status != 204)
                std::exit(2);
            std::exit(curl_is_loaded() ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Gzip, RoundTripsAndRefusesWhatIsNotGzip)
{
    for (std::string text : { std::string(), std::string("hello"), std::string(100000, 'q') }) {
        auto packed = http::gzip_compress(text);
        ASSERT_TRUE(packed);
        EXPECT_EQ(static_cast<unsigned char>((*packed)[0]), 0x1f);
        EXPECT_EQ(static_cast<unsigned char>((*packed)[1]), 0x8b);
        EXPECT_EQ(http::gzip_decompress(*packed).value(), text);
    }
    EXPECT_FALSE(http::gzip_decompress("plain text"));
    auto packed = *http::gzip_compress(std::string(5000, 'a'));
    EXPECT_FALSE(http::gzip_decompress(packed.substr(0, packed.size() / 2)));
    EXPECT_FALSE(http::gzip_decompress(packed, 100));
}
