/*
 * Tests the gateway credentials as two separate store entries, a key and a URL, behind one cache
 * for the process. Saving writes both and fills the cache, loading asks the cache first, and
 * clearing removes both. A ScriptedStore passes calls on while counting reads or refusing chosen
 * entries, which shows what a half-finished operation leaves. Tests empty the cache to force a
 * real read, and look into the system store directly to see what is stored.
 */
#include "signin/credential_store.h"

#include "fixtures.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::signin;
using ostley::testing::ScriptedStore;
using Kind = platform::CredentialError::Kind;

namespace {

class CredentialStoreTest : public ostley::testing::SigninTest { };

// Must equal the service name that the code under test uses, since tests write entries under it
// directly and expect a load to find them.
constexpr std::string_view service = "ai.nestrel.ostley";

// Joins key and URL with one space, so an empty URL shows up as a trailing space.
std::string load_text()
{
    auto loaded = load_gateway_credentials();
    return loaded ? loaded->key + " " + loaded->url : "error: " + loaded.error().message;
}

}

TEST_F(CredentialStoreTest, FreshStoreHasNothingAndAStoreIsServedFromTheCache)
{
    ScriptedStore store;
    // The store is passed by pointer and lives on this stack frame, so it has to outlast the calls
    // made through it.
    use_credential_store(&store);
    EXPECT_EQ(load_text(), "error: No matching entry found in secure storage");
    EXPECT_EQ(load_text(), "error: No matching entry found in secure storage");
    // Two loads made two reads: each stopped at its first missing entry, and the second asked the
    // store again.
    EXPECT_EQ(store.reads, 2) << "a failed load caches nothing";

    ASSERT_TRUE(store_gateway_credentials("vmr_abcdef", "https://gw.example//"));
    // Taken after saving, so that any reads made by the save itself don't blur the comparison.
    int reads_after_store = store.reads;
    EXPECT_EQ(load_text(), "vmr_abcdef https://gw.example");
    EXPECT_EQ(store.reads, reads_after_store);

    // The entries really are in the Secret Service: a cold cache reads them back.
    set_credentials_cache(std::nullopt);
    EXPECT_EQ(load_text(), "vmr_abcdef https://gw.example");
    EXPECT_EQ(platform::system_credential_store().read(service, "gateway-url").value(), "https://gw.example");
}

TEST_F(CredentialStoreTest, BothEntriesAreRequired)
{
    // Written past the credential functions, which offer no way to store a key alone.
    ASSERT_TRUE(platform::system_credential_store().write(service, "gateway-key", "vmr_only"));
    EXPECT_EQ(load_text(), "error: No matching entry found in secure storage");
}

TEST_F(CredentialStoreTest, KeyFormIsCheckedBeforeAnythingIsWritten)
{
    ASSERT_TRUE(store_gateway_credentials("vmr_old", "https://old"));
    // The check is a case-sensitive prefix, with no trimming and no minimum after it, so the bare
    // prefix passes. The accepted case comes last because it replaces the old pair that the
    // refused cases are compared with.
    struct Case {
        std::string_view key;
        bool accepted;
    } const cases[] = {
        { "vmr", false },
        { "abc_defghijk", false },
        { "VMR_abc", false },
        { " vmr_abc", false },
        { "vmr_", true },
    };
    for (auto const& c : cases) {
        auto stored = store_gateway_credentials(c.key, "https://new");
        EXPECT_EQ(stored.has_value(), c.accepted) << c.key;
        if (!c.accepted) {
            EXPECT_EQ(stored.error().message, "that doesn't look like a Vemra key (vmr_\u2026)");
            EXPECT_EQ(load_text(), "vmr_old https://old") << c.key;
        }
    }
    // Emptied so that the last check sees what was written and not what was remembered.
    set_credentials_cache(std::nullopt);
    EXPECT_EQ(load_text(), "vmr_ https://new");
}

TEST_F(CredentialStoreTest, TrailingSlashesAreDroppedFromTheUrl)
{
    // An address of nothing but slashes becomes empty and is still stored.
    ASSERT_TRUE(store_gateway_credentials("vmr_k", "///"));
    EXPECT_EQ(load_text(), "vmr_k ");
    // The last character is a space, so the slash before it stays, and neither space is trimmed.
    ASSERT_TRUE(store_gateway_credentials("vmr_k", " https://gw/ "));
    EXPECT_EQ(load_text(), "vmr_k  https://gw/ ") << "only '/' at the very end is removed";
}

TEST_F(CredentialStoreTest, AFailedUrlWriteKeepsTheOldUrlAndTheCache)
{
    // Saved before the scripted store is installed, so the old pair is both stored and cached when
    // the URL write fails.
    ASSERT_TRUE(store_gateway_credentials("vmr_old", "https://old"));
    ScriptedStore store;
    store.failing_writes = { "gateway-url" };
    use_credential_store(&store);
    auto stored = store_gateway_credentials("vmr_new", "https://new");
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().message, "Platform secure storage failure: the store said no");
    // The failed save left the cache alone, so loads still give the matching old pair.
    EXPECT_EQ(load_text(), "vmr_old https://old");
    set_credentials_cache(std::nullopt);
    // The key isn't rolled back, so a cold load pairs the new key with the old URL. Writing the
    // entries in another order would change this result.
    EXPECT_EQ(load_text(), "vmr_new https://old") << "the key was written before the URL";
}

TEST_F(CredentialStoreTest, ClearRemovesBothAndSucceedsWhenNothingIsStored)
{
    // Clearing an empty store is a success, so callers needn't check first whether anything is
    // stored.
    EXPECT_TRUE(clear_gateway_credentials());
    ASSERT_TRUE(store_gateway_credentials("vmr_k", "https://gw"));
    ASSERT_TRUE(clear_gateway_credentials());
    EXPECT_EQ(load_text(), "error: No matching entry found in secure storage");
    EXPECT_EQ(platform::system_credential_store().read(service, "gateway-key").error().kind, Kind::NoEntry);
}

TEST_F(CredentialStoreTest, ClearReportsADeletionTheStoreRefused)
{
    ASSERT_TRUE(store_gateway_credentials("vmr_k", "https://gw"));
    ScriptedStore store;
    store.failing_removes = { "gateway-key" };
    use_credential_store(&store);
    // A refused key removal doesn't stop the URL from being removed. The error is still returned,
    // so the caller learns that something remains.
    auto cleared = clear_gateway_credentials();
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error().message, "Platform secure storage failure: the store said no");
    // The URL entry went; the key stayed and is not served from a stale cache.
    EXPECT_EQ(load_text(), "error: No matching entry found in secure storage");
    // Read from the system store, because a load reports a missing entry for a lone key just as it
    // does for an empty store.
    EXPECT_TRUE(platform::system_credential_store().read(service, "gateway-key"));
}

TEST_F(CredentialStoreTest, BytesThatAreNotTextReadAsAnEncodingFailure)
{
    // The store takes these bytes as they are; it is the load that insists on UTF-8 and gives this
    // failure its own text.
    ASSERT_TRUE(platform::system_credential_store().write(service, "gateway-key", "vmr_\xff\xfe"));
    ASSERT_TRUE(platform::system_credential_store().write(service, "gateway-url", "https://gw"));
    EXPECT_EQ(load_text(), "error: Data is not UTF-8 encoded");
}

TEST_F(CredentialStoreTest, ValuesKeepEveryByte)
{
    // The length is given because a constructor that reads a C string would stop at the zero byte,
    // after five bytes.
    std::string value = std::string("vmr_a\0b\u00e9 \n", 10);
    ASSERT_TRUE(platform::system_credential_store().write(service, "gateway-key", value));
    EXPECT_EQ(platform::system_credential_store().read(service, "gateway-key").value(), value);
    EXPECT_EQ(platform::system_credential_store().remove(service, "gateway-key").has_value(), true);
    // A second removal reports NoEntry at this level; clear_gateway_credentials is what turns that
    // into success.
    EXPECT_EQ(platform::system_credential_store().remove(service, "gateway-key").error().kind, Kind::NoEntry);
}

TEST(KeychainErrorText, EveryKindHasItsText)
{
    // Kinds fill different fields: detail is the message, the attribute's name or the list of
    // matches, while limit, reason and count serve one kind each. These texts reach the user
    // through the commands, so a change of wording shows there too.
    struct Case {
        platform::CredentialError error;
        std::string_view text;
    } const cases[] = {
        { { .kind = Kind::NoEntry }, "No matching entry found in secure storage" },
        { { .kind = Kind::PlatformFailure, .detail = "boom" }, "Platform secure storage failure: boom" },
        { { .kind = Kind::NoStorageAccess, .detail = "no bus" }, "Couldn't access platform secure storage: no bus" },
        { { .kind = Kind::BadEncoding }, "Data is not UTF-8 encoded" },
        { { .kind = Kind::TooLong, .detail = "target", .limit = 32767 }, "Attribute 'target' is longer than platform limit of 32767 chars" },
        { { .kind = Kind::Invalid, .detail = "user", .reason = "empty" }, "Attribute user is invalid: empty" },
        { { .kind = Kind::Ambiguous, .detail = "a, b", .count = 2 }, "Entry is matched by 2 credentials: a, b" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(keychain_error_text(c.error), c.text);
}
