// Table tests of the sign-in flows' pure rules: PKCE values, the redirect judge, the service's error
// kinds, the poll pace, the device record and the small text rules.

#include "signin/account.h"
#include "signin/api.h"
#include "signin/cli_routing.h"
#include "signin/device_flow.h"
#include "signin/device_identity.h"
#include "signin/flow.h"
#include "signin/loopback.h"
#include "signin/pkce.h"

#include "json/writer.h"
#include "platform/crypto.h"
#include "platform/known_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

using namespace ostley;
using namespace ostley::signin;

TEST(Pkce, ValuesHaveTheirLengthsAndTheChallengeIsTheVerifiersDigest)
{
    auto values = make_pkce().value();
    EXPECT_EQ(values.verifier.size(), 43u);
    EXPECT_EQ(values.challenge.size(), 43u);
    EXPECT_EQ(values.state.size(), 22u);
    EXPECT_TRUE(is_pkce_verifier(values.verifier));
    // RFC 7636, appendix B.
    auto digest = platform::sha256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    EXPECT_EQ(base64url_encode(std::string_view(reinterpret_cast<char const*>(digest.data()), digest.size())),
        "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    EXPECT_NE(make_pkce().value().state, values.state);
}

TEST(Pkce, VerifierCheck)
{
    struct Case {
        std::string text;
        bool valid;
    } const cases[] = {
        { std::string(43, 'a'), true },
        { std::string(128, '~'), true },
        { std::string(42, 'a'), false },
        { std::string(129, 'a'), false },
        { std::string(42, 'a') + "+", false },
        { std::string(42, 'a') + "/", false },
        { std::string(42, 'a') + "=", false },
        { std::string(42, 'a') + " ", false },
        { std::string(41, 'a') + "\u00e9", false }, // 43 bytes, not ASCII
        { std::string(40, 'a') + "-._", true },
    };
    for (auto const& c : cases)
        EXPECT_EQ(is_pkce_verifier(c.text), c.valid) << c.text;
}

TEST(Pkce, RandomUuidIsVersionFour)
{
    for (int i = 0; i < 50; ++i) {
        auto id = platform::random_uuid().value();
        ASSERT_EQ(id.size(), 36u);
        EXPECT_EQ(id[14], '4');
        EXPECT_NE(std::string_view("89ab").find(id[19]), std::string_view::npos) << id;
        EXPECT_TRUE(is_install_id(id));
    }
}

TEST(Loopback, JudgesRequestLines)
{
    using Kind = CallbackVerdict::Kind;
    std::string const state = "s0123456789abcdefghijk";
    struct Case {
        std::string line;
        Kind kind;
        std::string code;
    } const cases[] = {
        { "GET /callback?code=abc&state=" + state + " HTTP/1.1", Kind::Code, "abc" },
        { "GET /callback?state=" + state + "&code=abc HTTP/1.1", Kind::Code, "abc" },
        { "GET /callback?code=a%2Bb&state=" + state + " HTTP/1.1", Kind::Code, "a+b" },
        { "GET /callback?code=a+b&state=" + state + " HTTP/1.1", Kind::Code, "a b" },
        { "GET\t /callback?code=abc&state=" + state, Kind::Code, "abc" },
        { "GET /callback?error=access_denied&code=abc&state=" + state + " HTTP/1.1", Kind::Denied, "" },
        { "GET /callback?error=server_error&state=" + state + " HTTP/1.1", Kind::Bad, "" },
        { "GET /callback?code=abc HTTP/1.1", Kind::Bad, "" },
        { "GET /callback?code=abc&state=" + state.substr(1) + " HTTP/1.1", Kind::Bad, "" },
        { "GET /callback?code=abc&state=" + state.substr(0, 21) + "X HTTP/1.1", Kind::Bad, "" },
        { "GET /callback?code=abc&state=" + state + "&state=other HTTP/1.1", Kind::Code, "abc" },
        { "GET /callback?code=abc&state=other&state=" + state + " HTTP/1.1", Kind::Bad, "" },
        { "GET /callback?code=&state=" + state + " HTTP/1.1", Kind::Bad, "" },
        { "POST /callback?code=abc&state=" + state + " HTTP/1.1", Kind::Bad, "" },
        { "get /callback?code=abc&state=" + state + " HTTP/1.1", Kind::Bad, "" },
        { "GET /callback/?code=abc&state=" + state + " HTTP/1.1", Kind::Bad, "" },
        { "GET /Callback?code=abc&state=" + state + " HTTP/1.1", Kind::Bad, "" },
        { "GET /callbackx?code=abc&state=" + state + " HTTP/1.1", Kind::Bad, "" },
        { "GET /callback HTTP/1.1", Kind::Bad, "" },
        { "GET", Kind::Bad, "" },
    };
    for (auto const& c : cases) {
        auto verdict = judge_request_line(c.line, state);
        EXPECT_EQ(verdict.kind, c.kind) << c.line;
        EXPECT_EQ(verdict.code.view(), c.code) << c.line;
    }
}

TEST(Loopback, StateComparisonNeedsEqualLengthAndBytes)
{
    EXPECT_TRUE(constant_time_equal("abc", "abc"));
    EXPECT_FALSE(constant_time_equal("abc", "abd"));
    EXPECT_FALSE(constant_time_equal("abc", "abcd"));
    EXPECT_TRUE(constant_time_equal("", ""));
}

TEST(SigninApi, MapsAnswersToErrorKinds)
{
    using K = SigninErrorKind;
    struct Case {
        std::optional<long> status;
        std::string body;
        std::optional<K> kind; // nothing: the body is the result
    } const cases[] = {
        { std::nullopt, "", K::Network },
        { 200, R"({"a":1})", std::nullopt },
        { 302, "moved", std::nullopt },
        { 200, "\xff\xfe", K::Network },
        { 401, R"({"error":"slow_down"})", K::SlowDown },
        { 400, R"({"error":"authorization_pending"})", K::Pending },
        { 400, R"({"error":"access_denied"})", K::Denied },
        { 400, R"({"error":"expired_token"})", K::Expired },
        { 400, R"({"error":42,"detail":{"code":"invalid_grant"}})", K::InvalidGrant },
        { 403, R"({"detail":{"code":"not_a_device_key"}})", K::NotADeviceKey },
        { 429, R"({"error":"whatever"})", K::RateLimited },
        { 400, R"({"detail":{"code":"rate_limited"}})", K::RateLimited },
        { 401, "", K::Unauthorized },
        { 404, "not json", K::Unavailable },
        { 403, "", K::Server },
        { 500, R"({"error":"boom"})", K::Server },
    };
    for (auto const& c : cases) {
        SentRequest sent { .status = c.status, .body = c.body, .body_error = {}, .client_error = "refused" };
        auto mapped = map_api_response(sent);
        ASSERT_EQ(mapped.has_value(), !c.kind.has_value()) << c.body;
        if (c.kind) {
            EXPECT_EQ(mapped.error().kind, *c.kind) << c.body;
        } else {
            EXPECT_EQ(*mapped, c.body);
        }
    }
    EXPECT_EQ(signin_error_text(K::Network), "signin:network");
    EXPECT_EQ(signin_error_text(K::NotADeviceKey), "signin:not_a_device_key");
}

TEST(SigninApi, BaseUrlLosesTrailingSlashesAndRequestIdsAreFormEncoded)
{
    EXPECT_EQ(SigninApi("https://g.example//", "ua").base_url(), "https://g.example");
    EXPECT_EQ(form_urlencode("a b/c*-._~"), "a+b%2Fc*-._%7E");
}

TEST(DevicePoll, PaceFollowsIntervalSlowDownAndBackOff)
{
    for (auto [interval, pause] : std::vector<std::pair<std::uint64_t, std::uint64_t>> { { 0, 5 }, { 3, 5 }, { 5, 5 }, { 6, 6 }, { 60, 60 }, { 600, 60 } })
        EXPECT_EQ(DevicePollSchedule(interval).next_pause(), pause) << interval;

    DevicePollSchedule slowed(5);
    slowed.on_slow_down();
    slowed.on_slow_down();
    EXPECT_EQ(slowed.next_pause(), 15u);
    slowed.on_pending();
    EXPECT_EQ(slowed.next_pause(), 15u); // slow_down lasts for the rest of the attempt

    DevicePollSchedule unreachable(5);
    std::vector<std::uint64_t> pauses;
    for (int i = 0; i < 5; ++i) {
        unreachable.on_unreachable();
        pauses.push_back(unreachable.next_pause());
    }
    EXPECT_EQ(pauses, (std::vector<std::uint64_t> { 10, 20, 40, 60, 60 }));
    unreachable.on_pending();
    EXPECT_EQ(unreachable.next_pause(), 5u);

    DevicePollSchedule long_interval(40);
    long_interval.on_unreachable();
    EXPECT_EQ(long_interval.next_pause(), 60u);
}

TEST(DeviceIdentity, CleansNames)
{
    struct Case {
        std::string candidate;
        std::string name;
    } const cases[] = {
        { "  build-box  ", "build-box" },
        { "<my>\tbox\x7f", "mybox" },
        { "a\u0085b", "ab" },
        { std::string(70, 'x'), std::string(64, 'x') },
        { std::string(63, 'x') + " y", std::string(63, 'x') },
        { "", "Vemra Ostley device" },
        { "<>\n", "Vemra Ostley device" },
        { "caf\u00e9", "caf\u00e9" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(device_name_from(c.candidate), c.name) << c.candidate;
}

TEST(DeviceIdentity, RecordListsKeysInOrder)
{
    DeviceIdentity identity { "box", "Linux", "x86_64", "0.1.0", "00000000-0000-4000-8000-000000000000" };
    EXPECT_EQ(json::write_compact(device_info(identity)),
        R"({"arch":"x86_64","client_version":"0.1.0","install_id":"00000000-0000-4000-8000-000000000000","name":"box","os":"Linux"})");
    EXPECT_EQ(signin_user_agent(identity), "nestrel-ostley/0.1.0 (Linux; x86_64)");
}

TEST(DeviceIdentity, InstallIdFileIsKeptOrReplaced)
{
    auto folder = std::filesystem::temp_directory_path() / ("install-id-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    auto path = folder / "ai.nestrel.ostley" / "install_id";
    std::string const good = "0A1B2C3D-0000-4000-8000-00000000000F";
    struct Case {
        std::optional<std::string> content;
        bool kept;
    } const cases[] = {
        { good, true },
        { good + "\n", true },
        { good + std::string(4000, '\n'), true },
        // A file far larger than an id is not read at all: nothing of it is taken, whatever it holds.
        { good + std::string(8192, '\n'), false },
        { good.substr(1), false },
        { "0A1B2C3D00000-4000-8000-00000000000F", false },
        { std::nullopt, false },
    };
    for (auto const& c : cases) {
        std::filesystem::remove_all(folder);
        if (c.content) {
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << *c.content;
        }
        auto id = read_or_make_install_id(path);
        std::ifstream file(path, std::ios::binary);
        std::string on_disk((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (c.kept) {
            EXPECT_EQ(id, good);
            EXPECT_EQ(on_disk, *c.content); // left as it was
        } else {
            EXPECT_TRUE(is_install_id(id));
            EXPECT_NE(id, good);
            EXPECT_EQ(on_disk, id);
        }
    }
    std::filesystem::remove_all(folder);
}

TEST(DeviceIdentity, InstallIdLivesInTheUsersConfigFolder)
{
    auto const* saved_config = std::getenv("XDG_CONFIG_HOME");
    std::string saved = saved_config ? saved_config : "";
    setenv("XDG_CONFIG_HOME", "/home/someone/.cfg", 1);
    EXPECT_EQ(install_id_path(), std::filesystem::path("/home/someone/.cfg/ai.nestrel.ostley/install_id"));
    setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
    EXPECT_EQ(install_id_path(), platform::home_folder().value() / ".config/ai.nestrel.ostley/install_id");
    if (saved_config)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

TEST(Account, VoiceLanguages)
{
    for (auto const* good : { "en", "pt-BR", "zh-Hant", "haw", "es-419" })
        EXPECT_TRUE(is_voice_language(good)) << good;
    for (auto const* bad : { "EN", "e", "english", "en-", "en-a", "en-abcdefghi", "en_US", "", "en-US-x" })
        EXPECT_FALSE(is_voice_language(bad)) << bad;
}

TEST(BrowserSignin, SignupPrompt)
{
    EXPECT_EQ(add_signup_prompt("https://g/a", false), "https://g/a");
    EXPECT_EQ(add_signup_prompt("https://g/a", true), "https://g/a?prompt=signup");
    EXPECT_EQ(add_signup_prompt("https://g/a?x=1", true), "https://g/a?x=1&prompt=signup");
}

TEST(CliRouting, MasksEveryOccurrenceOfTheKey)
{
    EXPECT_EQ(mask_key("key vmr_secret ok vmr_secret", "vmr_secret"), "key vmr_\u2026 ok vmr_\u2026");
    EXPECT_EQ(mask_key("nothing", "vmr_secret"), "nothing");
}

TEST(CliRouting, FindsTheToolOnTheSearchPathFirst)
{
    auto root = std::filesystem::temp_directory_path() / ("locate-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "bin1" / "nestrelctl"); // a folder of that name
    std::filesystem::create_directories(root / "bin2");
    std::filesystem::create_directories(root / "home/.local/bin");
    std::ofstream(root / "bin2/nestrelctl") << "";
    std::ofstream(root / "home/.local/bin/nestrelctl") << "";
    auto search = (root / "bin1").string() + ":" + (root / "bin2").string();
    EXPECT_EQ(locate_nestrelctl(search, root / "home"), root / "bin2/nestrelctl");
    EXPECT_EQ(locate_nestrelctl((root / "bin1").string(), root / "home"), root / "home/.local/bin/nestrelctl");
    EXPECT_EQ(locate_nestrelctl(std::nullopt, root / "home"), root / "home/.local/bin/nestrelctl");
    EXPECT_EQ(locate_nestrelctl(std::nullopt, root / "nowhere"), std::nullopt);
    std::filesystem::remove_all(root);
}
