#include "commands/dispatcher.h"
#include "platform/client_identity.h"
#include "support/app_shell.h"
#include "shell/floor_records.h"
#include "version_service_fixture.h"

using namespace ostley;

namespace {

// Writes and reads floor.json directly, so that a test can choose the stored floor and its age and
// then see what the check left on disk.
class VersionFloor : public VersionServiceTest {
protected:
    std::filesystem::path floor_file() const { return ostley_dir() / "floor.json"; }
    void write_cache(std::uint64_t last_check, std::string floor)
    {
        write_file(floor_file(), json::to_compact(shell::FloorCache { last_check, std::move(floor) }));
    }
    // An absent file gives nullopt quietly, while one that does not parse also fails the test.
    std::optional<shell::FloorCache> cache() const
    {
        if (!std::filesystem::exists(floor_file()))
            return std::nullopt;
        auto read = json::from_text<shell::FloorCache>(read_file(floor_file()));
        EXPECT_TRUE(read);
        return read ? std::optional(*read) : std::nullopt;
    }

    // Ages count back from here in seconds: now - 4000 and now - 7200 are older than the 3600 for
    // which a cache is used.
    static constexpr std::uint64_t now = 1'700'000'000;
};

}

TEST(CompareVersions, ComparesDottedPartsAsNumbers)
{
    struct Case {
        char const* a;
        char const* b;
        bool lower;
    };
    // `lower` means that a is lower than b. Missing and empty parts count as 0, so 1.2 equals
    // 1.2.0 and 1..2 equals 1.0.2, and equal versions are not lower in either order. Letters are
    // dropped, so v2 is read as 2.
    std::vector<Case> const cases = {
        { "0.1.60", "0.1.7", false },
        { "0.1.7", "0.1.60", true },
        { "1.2", "1.2.0", false },
        { "1.2.0", "1.2", false },
        { "1.2", "1.2.1", true },
        { "0.1.60-beta.2", "0.1.60", false }, // 0, 1, 60, 2
        { "0.1.59-rc9", "0.1.60", false }, // the digits of a part run together: 599
        { "", "0.0.1", true },
        { "1..2", "1.0.2", false },
        { "99999999999999999999", "1", true }, // above 2^64 - 1: counts as 0
        { "000000000000000000001", "1", false },
        { "18446744073709551615", "18446744073709551614", false },
        { "v2", "1", false },
        { "0.0.0", "0.0.0", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(shell::compare_versions(c.a, c.b), c.lower) << c.a << " < " << c.b;
}

TEST(ManifestSignature, CoversTheCanonicalBytes)
{
    ManifestSigner signer;
    auto manifest = json::Value(json::Object { { "tool", "ostley" }, { "b", "say \"hi\" \\ back" }, { "a", "1" } });
    auto canonical = shell::canonical_manifest_bytes(manifest);
    ASSERT_TRUE(canonical);
    // Members come out sorted by name and without spaces, though they were given in another order,
    // so signer and verifier arrive at the same bytes.
    EXPECT_EQ(*canonical, R"({"a":"1","b":"say \"hi\" \\ back","tool":"ostley"})");
    auto sig = signer.sign(*canonical);
    EXPECT_TRUE(shell::verify_manifest_signature(manifest, sig, signer.public_key()));
    EXPECT_TRUE(shell::verify_manifest_signature(json::Value::object(), signer.sign("{}"), signer.public_key()));

    ManifestSigner other;
    EXPECT_FALSE(shell::verify_manifest_signature(manifest, sig, other.public_key()));
    auto changed = manifest;
    changed.set("a", "2");
    EXPECT_FALSE(shell::verify_manifest_signature(changed, sig, signer.public_key()));
    EXPECT_FALSE(shell::verify_manifest_signature(manifest, sig.substr(0, sig.size() - 4), signer.public_key()));
    EXPECT_FALSE(shell::verify_manifest_signature(manifest, sig, "UNSET"));

    // A number, an accented value or name and a control character (the \t in front of "here") have
    // no canonical bytes, so there is nothing a signature could be checked against.
    for (auto const& bad : { json::Value(json::Object { { "n", json::Value(1) } }), json::Value(json::Object { { "t", "\u00e9" } }),
             json::Value(json::Object { { "t", "tab\there" } }), json::Value(json::Object { { "\u00e9", "x" } }) })
        EXPECT_FALSE(shell::canonical_manifest_bytes(bad)) << json::write_compact(bad);
}

TEST_F(VersionFloor, AGoodManifestSetsTheFloorAndIsCached)
{
    serve_signed(manifest({ { "tool", "ostley" }, { "min_supported", "0.2.0" }, { "latest", "0.3.1" } }));
    auto result = shell::check_version_floor_at("0.1.60", now);
    EXPECT_EQ(result.floor, "0.2.0");
    EXPECT_TRUE(result.below);
    EXPECT_EQ(read_file(floor_file()), fmt::format(R"({{"last_check":{},"floor":"0.2.0"}})", now));

    ASSERT_EQ(requests(), 1u);
    auto request = m_stub.requests()[0];
    EXPECT_EQ(request.header("x-nestrel-surface"), "ostley-linux");
    EXPECT_EQ(request.header("x-nestrel-session"), platform::client_session_id());
    EXPECT_FALSE(request.header("authorization"));

    // Fresh for an hour: no request.
    EXPECT_EQ(shell::check_version_floor_at("0.2.0", now + 3599).floor, "0.2.0");
    // A version exactly on the floor is not below it.
    EXPECT_FALSE(shell::check_version_floor_at("0.2.0", now + 3599).below);
    EXPECT_EQ(requests(), 1u);
    (void)shell::check_version_floor_at("0.2.0", now + 3600);
    // At an age of exactly 3600 seconds the cache is stale and the service is asked again.
    EXPECT_EQ(requests(), 2u);
}

TEST_F(VersionFloor, ACacheFromTheFutureIsFresh)
{
    // The age would be now - (now + 500), which wraps to a huge number in unsigned arithmetic and
    // would look stale; a plain subtraction would fail here.
    write_cache(now + 500, "1.0.0");
    EXPECT_EQ(shell::check_version_floor_at("0.9", now).floor, "1.0.0");
    EXPECT_EQ(requests(), 0u);
}

TEST_F(VersionFloor, TheStoredFloorNeverGoesDown)
{
    write_cache(now - 4000, "0.5.0");
    serve_signed(manifest({ { "tool", "ostley" }, { "min_supported", "0.4.9" } }));
    auto result = shell::check_version_floor_at("0.4.9", now);
    EXPECT_EQ(result.floor, "0.5.0");
    EXPECT_TRUE(result.below);
    // The check counts as done although the floor stayed: last_check moves from now - 4000 to now,
    // so the next hour needs no request.
    EXPECT_EQ(cache()->last_check, now);
    EXPECT_EQ(cache()->floor, "0.5.0");

    write_cache(now - 4000, "0.5");
    serve_signed(manifest({ { "tool", "ostley" }, { "min_supported", "0.5.0" } }));
    EXPECT_EQ(shell::check_version_floor_at("1.0", now).floor, "0.5"); // a tie keeps the stored text
}

TEST_F(VersionFloor, AMissingOrEmptyFloorIsZero)
{
    for (auto const& m : { manifest({ { "tool", "ostley" } }), manifest({ { "tool", "ostley" }, { "min_supported", "" } }) }) {
        // The round before stored its result at `now`, which would still be fresh here, and the
        // second manifest would not be requested.
        std::filesystem::remove(floor_file());
        serve_signed(m);
        auto result = shell::check_version_floor_at("0.0.1", now);
        EXPECT_EQ(result.floor, "0.0.0");
        EXPECT_FALSE(result.below);
        EXPECT_EQ(cache()->floor, "0.0.0");
    }
}

TEST_F(VersionFloor, ARefusedAnswerFallsBackToTheCacheAndLeavesItAlone)
{
    auto good = manifest({ { "tool", "ostley" }, { "min_supported", "9.0.0" } });
    auto canonical = *shell::canonical_manifest_bytes(good);
    ManifestSigner stranger;
    // These two have no canonical bytes, so the cases below write the bytes out by hand and sign
    // them with the right key: the content alone is what gets them refused.
    json::Value numbered(json::Object { { "tool", "ostley" }, { "min_supported", "9.0.0" }, { "n", json::Value(3) } });
    json::Value accented(json::Object { { "tool", "ostley" }, { "min_supported", "9.0.0" }, { "x", "\u00e9" } });
    struct Case {
        char const* what;
        std::string body;
        int status { 200 };
    };
    std::vector<Case> const cases = {
        { "signed by another key", ManifestSigner::answer_with_signature(good, stranger.sign(canonical)) },
        { "signature of other bytes", ManifestSigner::answer_with_signature(good, m_signer.sign(canonical + " ")) },
        { "signature not base64", ManifestSigner::answer_with_signature(good, "not base64!") },
        { "no signature", json::write_compact(json::Value(json::Object { { "manifest", good } })) },
        { "signature not text", json::write_compact(json::Value(json::Object { { "manifest", good }, { "sig", json::Value(5) } })) },
        { "another tool", m_signer.answer(manifest({ { "tool", "Ostley" }, { "min_supported", "9.0.0" } })) },
        { "a number member", ManifestSigner::answer_with_signature(numbered, m_signer.sign(R"({"min_supported":"9.0.0","n":3,"tool":"ostley"})")) },
        { "non-ASCII text", ManifestSigner::answer_with_signature(accented, m_signer.sign("{\"min_supported\":\"9.0.0\",\"tool\":\"ostley\",\"x\":\"\u00e9\"}")) },
        { "manifest not an object", R"({"manifest": "x", "sig": "AAAA"})" },
        { "not JSON", "<html>" },
        { "not UTF-8", "\xff\xfe" },
        { "server error", m_signer.answer(good), 500 },
        { "not found", m_signer.answer(good), 404 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // An age of 7200 seconds makes the check ask the service, and 0.3.0 differs from the 9.0.0
        // on offer, so the result tells which of the two was used.
        write_cache(now - 7200, "0.3.0");
        auto before = read_file(floor_file());
        serve(c.body, c.status);
        auto result = shell::check_version_floor_at("0.2.9", now);
        EXPECT_EQ(result.floor, "0.3.0");
        EXPECT_TRUE(result.below);
        // Even last_check stays as it was, so the next check asks again instead of waiting an
        // hour.
        EXPECT_EQ(read_file(floor_file()), before);
    }
}

TEST_F(VersionFloor, OfflineWithoutACacheNothingIsBelowAndNoFileIsMade)
{
    go_offline();
    auto result = shell::check_version_floor_at("0.0.1", now);
    EXPECT_EQ(result.floor, "0.0.0");
    EXPECT_FALSE(result.below);
    EXPECT_FALSE(std::filesystem::exists(floor_file()));

    write_cache(now - 7200, "0.2.0");
    EXPECT_EQ(shell::check_version_floor_at("0.1.0", now).floor, "0.2.0");
}

TEST_F(VersionFloor, WithoutAHomeFolderTheServiceAloneDecides)
{
    serve_signed(manifest({ { "tool", "ostley" }, { "min_supported", "0.2.0" } }));
    drop_home();
    EXPECT_EQ(shell::check_version_floor_at("0.1.0", now).floor, "0.2.0");
    go_offline();
    // The 0.2.0 of a moment ago is forgotten, since there was no folder to store it in.
    EXPECT_EQ(shell::check_version_floor_at("0.1.0", now).floor, "0.0.0");
}

TEST_F(VersionFloor, TheCommandComparesTheApplicationsVersion)
{
    serve_signed(manifest({ { "tool", "ostley" }, { "min_supported", "999.0.0" } }));
    AppShell shell;
    // The input is an empty object, so the version judged is the application's own, and 999.0.0
    // lies above it.
    EXPECT_EQ(commands::run_now(shell, "ostley_version_floor", "{}"), R"({"floor":"999.0.0","below":true})");
}
