#include "signin/gateway.h"

#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "platform/http.h"
#include "platform/process.h"
#include "platform/client_identity.h"
#include "signin/credential_store.h"
#include "support/http_stub.h"

#include "fixtures.h"

#include <gtest/gtest.h>

#include <regex>

using namespace ostley;
using namespace ostley::signin;
using ostley::testing::HttpStub;
using ostley::testing::StubResponse;

namespace {

class GatewayTest : public ostley::testing::SigninTest {
protected:
    void SetUp() override
    {
        SigninTest::SetUp();
        ASSERT_TRUE(store_gateway_credentials("vmr_secretkey0123456789", m_stub.url() + "/"));
    }

    std::string run(std::string_view name, std::string_view args)
    {
        auto reply = commands::run_now(m_shell, name, args);
        return reply ? *reply : "error: " + reply.error();
    }

    HttpStub m_stub;
    AppShell m_shell;
};

std::vector<std::string> header_names(ostley::testing::StubRequest const& request)
{
    std::vector<std::string> names;
    for (auto const& [name, value] : request.headers)
        names.push_back(name);
    return names;
}

}

TEST(GatewayUrl, JoinsBaseAndPathWithOneSlash)
{
    struct Case {
        std::string_view base, path, url;
    } const cases[] = {
        { "https://gw", "/v1/review", "https://gw/v1/review" },
        { "https://gw//", "/v1/review", "https://gw/v1/review" },
        { "https://gw", "v1/review", "https://gw/v1/review" },
        { "https://gw/", "", "https://gw/" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(gateway_url(c.base, c.path), c.url);
}

TEST_F(GatewayTest, GetCarriesTheKeyAndTheClientIdentity)
{
    m_stub.route("GET", "/v1/review?x=1", { .status = 200, .body = R"({"items":[]})" });
    EXPECT_EQ(run("gateway_get", R"({"path":"/v1/review?x=1"})"), R"("{\"items\":[]}")");
    auto requests = m_stub.requests();
    ASSERT_EQ(requests.size(), 1u);
    auto const& r = requests[0];
    EXPECT_EQ(r.header("x-nestrel-surface"), "ostley-linux");
    EXPECT_EQ(r.header("x-nestrel-session"), platform::client_session_id());
    EXPECT_EQ(r.header("authorization"), "Bearer vmr_secretkey0123456789");
    EXPECT_EQ(r.header("accept"), "application/json");
    EXPECT_EQ(r.header("accept-encoding"), "gzip");
    EXPECT_EQ(r.header("user-agent"), std::nullopt);
    EXPECT_EQ(r.header("content-type"), std::nullopt);
    auto names = header_names(r);
    auto at = [&](std::string_view n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    EXPECT_LT(at("x-nestrel-surface"), at("x-nestrel-session"));
    EXPECT_LT(at("x-nestrel-session"), at("authorization"));
    EXPECT_LT(at("authorization"), at("accept"));
}

TEST_F(GatewayTest, PostSendsAGzipJsonBody)
{
    m_stub.route("POST", "/v1/assistant/chat", { .status = 200, .body = "{}" });
    m_stub.route("POST", "/v1/review", { .status = 200, .body = "" });
    EXPECT_EQ(run("gateway_post", R"({"path":"/v1/assistant/chat","body":"{\"q\":\"h\u00e9\"}"})"), R"("{}")");
    EXPECT_EQ(run("gateway_post", R"({"path":"/v1/review","body":""})"), R"("")");
    auto requests = m_stub.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(requests[0].header("content-encoding"), "gzip");
    EXPECT_TRUE(requests[0].body_decoded);
    EXPECT_EQ(requests[0].body, "{\"q\":\"h\u00e9\"}");
    EXPECT_EQ(requests[0].header("x-nestrel-session"), platform::client_session_id());
    // An empty body is still a whole gzip member.
    EXPECT_TRUE(requests[1].body_decoded);
    EXPECT_EQ(requests[1].body, "");
    EXPECT_GE(requests[1].raw_body.size(), 20u);
}

TEST_F(GatewayTest, RefusedPathsNeverReachTheService)
{
    EXPECT_EQ(run("gateway_get", R"({"path":"/v1/assistant/chat?x=1"})"), R"(error: path not allowed: /v1/assistant/chat?x=1)");
    EXPECT_EQ(run("gateway_post", R"({"path":"/v1/flow/pack","body":"{}"})"), R"(error: path not allowed: /v1/flow/pack)");
    EXPECT_EQ(run("gateway_get", R"({"path":"/v1/review/..\\admin"})"), R"(error: path not allowed: /v1/review/..\admin)");
    EXPECT_TRUE(m_stub.requests().empty());
}

TEST_F(GatewayTest, ErrorsKeepTheirForm)
{
    m_stub.route("GET", "/v1/review/missing", { .status = 404, .body = R"({"detail":"no such review"})" });
    m_stub.route("GET", "/v1/review/moved", { .status = 302, .headers = { { "location", "https://elsewhere.example/v1/review" } }, .body = "moved" });
    m_stub.route("GET", "/v1/review/binary", { .status = 200, .body = "\xff\xfe" });
    EXPECT_EQ(run("gateway_get", R"({"path":"/v1/review/missing"})"), R"(error: gateway 404: {"detail":"no such review"})");
    EXPECT_EQ(run("gateway_get", R"({"path":"/v1/review/moved"})"), R"("moved")") << "redirects are not followed";
    EXPECT_EQ(run("gateway_get", R"({"path":"/v1/review/binary"})"), "error: the response body is not valid UTF-8");
    EXPECT_EQ(m_stub.requests().size(), 3u);
}

TEST_F(GatewayTest, AnswersLargerThanTenMebibytesAreRefused)
{
    std::string big(10 * 1024 * 1024 + 1, 'a');
    m_stub.route("GET", "/v1/review/big", { .status = 200, .body = big });
    m_stub.route("GET", "/v1/review/fits", { .status = 200, .body = big.substr(1) });
    EXPECT_EQ(run("gateway_get", R"({"path":"/v1/review/big"})"), "error: the response body is larger than 10485760 bytes");
    auto fits = gateway_get_body("/v1/review/fits");
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->size(), big.size() - 1);
}

TEST_F(GatewayTest, GzipAnswersAreDecoded)
{
    m_stub.route("GET", "/v1/review/z", { .status = 200, .headers = { { "content-encoding", "gzip" } }, .body = *platform::http::gzip_compress(R"({"z":1})") });
    EXPECT_EQ(gateway_get_body("/v1/review/z").value_or("failed"), R"({"z":1})");
}

TEST_F(GatewayTest, NoCredentialsAndNoServiceAreReported)
{
    ASSERT_TRUE(clear_gateway_credentials());
    EXPECT_EQ(run("gateway_get", R"({"path":"/v1/review"})"), "error: No matching entry found in secure storage");
    EXPECT_EQ(post_docs_snapshot("{}").error().message, "No matching entry found in secure storage");

    std::uint16_t closed_port;
    {
        HttpStub gone;
        closed_port = gone.port();
    }
    auto posted = gateway_request(fmt::format("http://127.0.0.1:{}", closed_port), "vmr_k", "/ulnq/docs", "{}");
    ASSERT_FALSE(posted);
    EXPECT_FALSE(posted.error().message.empty());
    EXPECT_EQ(posted.error().message.find("vmr_k"), std::string::npos);
}

TEST_F(GatewayTest, IndexerUploadsSkipTheAllowList)
{
    m_stub.route("POST", "/ulnq/ingest", { .status = 404, .body = "" });
    m_stub.route("POST", "/ulnq/docs", { .status = 200, .body = R"({"ok":true})" });
    EXPECT_EQ(post_code_ingest(R"({"chunks":[]})").error().message, "gateway 404: ");
    EXPECT_EQ(post_docs_snapshot(R"({"docs":[]})").value_or("failed"), R"({"ok":true})");
    auto requests = m_stub.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].body, R"({"docs":[]})");
}

// A new run is a new session: two processes send two different ids, each the same on every request.
TEST_F(GatewayTest, EachRunHasItsOwnSessionId)
{
    m_stub.route("GET", "/v1/review", { .status = 200, .body = "{}" });
    auto invoke = [](std::string_view args) {
        platform::SpawnSpec spec;
        spec.program = OSTLEY_INVOKE;
        spec.args = { "gateway_get", std::string(args) };
        spec.env = platform::current_environment();
        auto run = platform::run_capture(spec, {}, std::chrono::seconds(20));
        ASSERT_TRUE(run);
        EXPECT_EQ(run->exit_code, 0) << run->out << run->err;
    };
    invoke(R"({"path":"/v1/review"})");
    invoke(R"({"path":"/v1/review"})");
    ASSERT_TRUE(gateway_get_body("/v1/review"));
    ASSERT_TRUE(gateway_get_body("/v1/review"));
    auto requests = m_stub.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_NE(requests[0].header("x-nestrel-session"), requests[1].header("x-nestrel-session"));
    EXPECT_NE(requests[0].header("x-nestrel-session"), requests[2].header("x-nestrel-session"));
    EXPECT_EQ(requests[2].header("x-nestrel-session"), requests[3].header("x-nestrel-session"));
}
