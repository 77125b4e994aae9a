/*
 * Tests the rules for release-note bullets, the strict parser for release-note texts, and
 * shell::whats_new, which combines the two. Notes on the latest version come from the signed
 * manifest and are then cached; notes on the running version come from the cache file, with a
 * resource file as the fallback. The fixture publishes manifests, writes resource files and reads
 * the cache back, so a test can change one source at a time. The last test goes through the
 * command dispatcher instead of calling the function.
 */
#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "base/unicode_text.h"
#include "shell/whats_new.h"
#include "version_service_fixture.h"

using namespace ostley;

namespace {

// Builds a notes text that the parser accepts in form: compact JSON with four members, then each
// character outside printable ASCII rewritten as an escape. Raw non-ASCII would be refused,
// whatever the bullets say.
std::string notes_text(std::string_view version, std::vector<std::string> const& bullets)
{
    json::Value list = json::Value::array();
    for (auto const& b : bullets)
        list.push_back(json::Value(b));
    // Written as the service writes it: printable ASCII, anything else as \u escapes.
    std::string text = json::write_compact(json::Value(json::Object {
        { "v", json::Value(1) }, { "surface", "ostley" }, { "version", json::Value(version) }, { "bullets", list } }));
    std::string ascii;
    auto scalars = *decode_utf8(text);
    for (char32_t c : scalars) {
        if (c >= 0x20 && c <= 0x7e)
            ascii += char(c);
        else if (c < 0x10000)
            ascii += fmt::format("\\u{:04x}", std::uint32_t(c));
        else
            ascii += fmt::format("\\u{:04x}\\u{:04x}", 0xd800 + ((c - 0x10000) >> 10), 0xdc00 + ((c - 0x10000) & 0x3ff));
    }
    return ascii;
}

class WhatsNewTest : public VersionServiceTest {
protected:
    std::filesystem::path cache_file() const { return ostley_dir() / "whats-new.json"; }

    // The notes travel as a JSON text inside a string member, so the manifest's signature covers
    // them too. This sets up the answer; nothing reaches the cache until whats_new fetches it.
    void publish(std::string const& latest, std::string const& notes)
    {
        serve_signed(manifest({ { "tool", "ostley" }, { "latest", latest }, { "notes", notes } }));
    }

    // Lists the versions in file order, which is what the tests of eviction and arrival order
    // compare.
    std::vector<std::string> cached_versions() const
    {
        auto cache = json::from_text<shell::Cache>(read_file(cache_file()));
        EXPECT_TRUE(cache);
        std::vector<std::string> versions;
        for (auto const& n : cache->notes)
            versions.push_back(n.version);
        return versions;
    }

    // The folders matter: the command test passes the folder two levels above this file as the
    // resource folder and expects the file to be found.
    std::filesystem::path resource_file(std::string const& text)
    {
        auto path = home() / "resources" / "release-notes" / "ostley.json";
        write_file(path, text);
        return path;
    }
};

using Strings = std::vector<std::string>;

}

TEST(Bullets, KeepTheRules)
{
    // 160 letters of two UTF-8 bytes each make 320 bytes. The list is still valid, and one more
    // letter spoils it, so the limit counts characters and not bytes.
    std::string long_letters;
    for (int i = 0; i < 160; ++i)
        long_letters += "\u00e9";
    struct Case {
        Strings bullets;
        bool valid;
    };
    // A list holds one to eight bullets of 1 to 160 characters. Control, zero-width,
    // direction-changing, soft hyphen, byte order mark and private-use characters are refused, and
    // one bad bullet refuses the whole list.
    std::vector<Case> const cases = {
        { { "Faster start" }, true },
        { Strings(8, "x"), true },
        { Strings(9, "x"), false },
        { {}, false },
        { { "" }, false },
        { { std::string(160, 'a') }, true },
        { { std::string(161, 'a') }, false },
        { { long_letters }, true },
        { { long_letters + "a" }, false },
        { { "zero\u200bwidth" }, false },
        { { "over\u202eride" }, false },
        { { "line\nfeed" }, false },
        { { "soft\u00adhyphen" }, false },
        { { "bom\ufeff" }, false },
        { { "private\ue000" }, false },
        { { "ok", "bad\u2066" }, false },
        { { "emoji \U0001f600 fine" }, true },
    };
    // The label tests for an empty list first, because bullets[0] doesn't exist there.
    for (auto const& c : cases)
        EXPECT_EQ(shell::bullets_valid(c.bullets), c.valid) << (c.bullets.empty() ? "(none)" : c.bullets[0]);
}

TEST(ReleaseNotes, AreReadOnlyInTheirExactForm)
{
    auto good = R"({"v":1,"surface":"ostley","version":"1.4.0","bullets":["One","Two"]})";
    auto notes = shell::parse_release_notes(good, "1.4.0");
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->version, "1.4.0");
    EXPECT_EQ(notes->bullets, (Strings { "One", "Two" }));

    std::vector<std::string> const refused = {
        R"({"v":1,"surface":"ostley","version":"1.4.1","bullets":["One"]})",
        R"({"v":1,"surface":"ostley","version":"1.4.0","bullets":["One"],"extra":1})",
        R"({"v":1.0,"surface":"ostley","version":"1.4.0","bullets":["One"]})",
        R"({"v":"1","surface":"ostley","version":"1.4.0","bullets":["One"]})",
        R"({"v":-1,"surface":"ostley","version":"1.4.0","bullets":["One"]})",
        R"({"v":2,"surface":"ostley","version":"1.4.0","bullets":["One"]})",
        R"({"v":1,"surface":"Ostley","version":"1.4.0","bullets":["One"]})",
        R"({"v":1,"surface":"ostley","version":"1.4.0","bullets":"One"})",
        R"({"v":1,"surface":"ostley","version":"1.4.0","bullets":[1]})",
        R"({"v":1,"surface":"ostley","version":"1.4.0","bullet":["One"]})",
        "{\"v\":1,\"surface\":\"ostley\",\"version\":\"1.4.0\",\"bullets\":[\"caf\u00e9\"]}", // raw non-ASCII
        "{\"v\":1,\"surface\":\"ostley\",\"version\":\"1.4.0\",\n\"bullets\":[\"One\"]}",  // raw line feed
        R"({"v":1,"surface":"ostley","version":"1.4.0","bullets":["zero\u200bwidth"]})",
        R"(["v","surface","version","bullets"])",
        std::string(R"({"v":1,"surface":"ostley","version":"1.4.0","bullets":[")") + std::string(4100, 'a') + "\"]}",
    };
    // Cut to 120 characters so that the 4100-letter case doesn't flood a failure message.
    for (auto const& text : refused)
        EXPECT_FALSE(shell::parse_release_notes(text, "1.4.0")) << text.substr(0, 120);
    // The same word as in the refused raw case, but here the accent is six ASCII characters, which
    // the parser accepts.
    EXPECT_TRUE(shell::parse_release_notes(R"({"v":1,"surface":"ostley","version":"1.4.0","bullets":["caf\u00e9"]})", "1.4.0"));
}

TEST_F(WhatsNewTest, OfflineTheResourceNotesServeTheRunningVersion)
{
    go_offline();
    // White space after the JSON is tolerated in the resource file, although the parser refuses a
    // line feed between members.
    auto resource = resource_file(notes_text("1.4.0", { "Local notes" }) + "\n  \n");
    auto result = shell::whats_new("1.4.0", resource);
    ASSERT_TRUE(result.installed);
    EXPECT_EQ(result.installed->bullets, Strings { "Local notes" });
    EXPECT_FALSE(result.latest);
    // Notes from the resources are shown but not copied into the cache.
    EXPECT_FALSE(std::filesystem::exists(cache_file()));
    // A resource for another version, or a file that doesn't exist, leaves the installed notes
    // empty and is no error.
    EXPECT_FALSE(shell::whats_new("1.4.1", resource).installed);
    EXPECT_FALSE(shell::whats_new("1.4.0", home() / "missing.json").installed);
}

TEST_F(WhatsNewTest, PublishedNotesAreCachedAndServeTheirVersionLater)
{
    publish("1.5.0", notes_text("1.5.0", { "New \u2014 faster", "Fixes" }));
    auto result = shell::whats_new("1.4.0", std::nullopt);
    ASSERT_TRUE(result.latest);
    EXPECT_EQ(result.latest->bullets, (Strings { "New \u2014 faster", "Fixes" }));
    // The cache now holds 1.5.0, but 1.4.0 is running and no resource file was given, so there is
    // nothing to show for it.
    EXPECT_FALSE(result.installed);
    EXPECT_EQ(cached_versions(), Strings { "1.5.0" });

    go_offline();
    // As if the user had since updated: the notes fetched as the latest now serve the running
    // version from the cache, without the network.
    result = shell::whats_new("1.5.0", std::nullopt);
    EXPECT_FALSE(result.latest);
    ASSERT_TRUE(result.installed);
    EXPECT_EQ(result.installed->version, "1.5.0");
    // An absent part is written as null, not left out.
    EXPECT_EQ(json::to_compact(result),
        "{\"current\":\"1.5.0\",\"installed\":{\"version\":\"1.5.0\",\"bullets\":[\"New \u2014 faster\",\"Fixes\"]},\"latest\":null}");
    EXPECT_FALSE(shell::whats_new("1.5", std::nullopt).installed); // versions compare as text here
}

TEST_F(WhatsNewTest, NotesForAnotherVersionThanLatestAreRefused)
{
    // The signature is good and the notes match the running version, yet they are refused because
    // they don't describe the version named as latest.
    publish("1.5.0", notes_text("1.4.0", { "Old" }));
    EXPECT_FALSE(shell::whats_new("1.4.0", std::nullopt).latest);
    EXPECT_FALSE(std::filesystem::exists(cache_file()));
    // A manifest without notes is no error either; there is just no latest entry.
    serve_signed(manifest({ { "tool", "ostley" }, { "latest", "1.5.0" } }));
    EXPECT_FALSE(shell::whats_new("1.4.0", std::nullopt).latest);
}

TEST_F(WhatsNewTest, TheCacheKeepsTheLastFiveInArrivalOrder)
{
    for (auto const* version : { "1.0.0", "1.1.0", "1.2.0", "1.3.0", "1.4.0", "1.5.0" }) {
        publish(version, notes_text(version, { std::string("Notes of ") + version }));
        // The call does the caching, so each published version needs one before the next is
        // published.
        ASSERT_TRUE(shell::whats_new("0.9.0", std::nullopt).latest);
    }
    // Six versions went in, so the oldest, 1.0.0, was dropped.
    EXPECT_EQ(cached_versions(), (Strings { "1.1.0", "1.2.0", "1.3.0", "1.4.0", "1.5.0" }));
    // Publishing a cached version again moves it to the end and leaves no duplicate, so the count
    // stays at five and nothing else is dropped.
    publish("1.2.0", notes_text("1.2.0", { "Again" }));
    ASSERT_TRUE(shell::whats_new("0.9.0", std::nullopt).latest);
    EXPECT_EQ(cached_versions(), (Strings { "1.1.0", "1.3.0", "1.4.0", "1.5.0", "1.2.0" }));
}

TEST_F(WhatsNewTest, AnInvalidCacheEntryFallsBackToTheResourceNotes)
{
    go_offline();
    // The version matches, but an empty bullet list breaks the bullet rules, so the entry must not
    // hide the resource notes.
    write_file(cache_file(), R"({"notes":[{"version":"1.4.0","bullets":[]}]})");
    auto resource = resource_file(notes_text("1.4.0", { "From the resources" }));
    auto result = shell::whats_new("1.4.0", resource);
    ASSERT_TRUE(result.installed);
    EXPECT_EQ(result.installed->bullets, Strings { "From the resources" });

    write_file(cache_file(), "corrupt");
    EXPECT_TRUE(shell::whats_new("1.4.0", resource).installed);
    publish("1.6.0", notes_text("1.6.0", { "Next" }));
    // Undoes go_offline. The stub kept running all along; just the configured address had changed.
    shell::set_version_service({ m_stub.url(), m_signer.public_key() });
    ASSERT_TRUE(shell::whats_new("1.4.0", resource).latest);
    EXPECT_EQ(cached_versions(), Strings { "1.6.0" }); // the corrupt file is replaced by a sound one
}

TEST_F(WhatsNewTest, TheCommandUsesTheApplicationsVersionAndResources)
{
    go_offline();
    AppShell shell;
    auto resource = resource_file(notes_text(shell.version(), { "Bundled" }));
    // Two levels up from the file is the folder that holds release-notes, which is what the shell
    // reports as its resource folder.
    shell.set_resource_folder(resource.parent_path().parent_path().string());
    // Doubled braces are literal braces to fmt, and {0} puts the shell's version in both places.
    // The caller passes no version or path.
    EXPECT_EQ(commands::run_now(shell, "ostley_whats_new", "{}"),
        fmt::format(R"({{"current":"{0}","installed":{{"version":"{0}","bullets":["Bundled"]}},"latest":null}})", shell.version()));
}
