/*
 * Keeps the key and address pair in the platform's credential store, with a cached copy in memory.
 * Loading tries the cache first and fills it after reading both entries; storing and clearing
 * change the store first and the cache afterwards. Store access goes through keychain_entry, which
 * binds an account name to whichever store credential_store selects at that moment. Failures of
 * the store become display text through keychain_error_text.
 */
#include "signin/credential_store.h"

#include "signin/service_settings.h"

#include <fmt/format.h>

#include <atomic>
#include <mutex>

namespace ostley::signin {

namespace {

// Not owned. It is atomic because it may be replaced while other threads are looking up the store.
std::atomic<platform::CredentialStore*> g_store_override { nullptr };

// The mutex guards value alone; no store call is made while it is held.
struct CredentialsCache {
    std::mutex mutex;
    std::optional<GatewayCredentials> value;
};

// Built on first use, so it is ready even for a caller that runs during static initialisation.
CredentialsCache& credentials_cache()
{
    static CredentialsCache cache;
    return cache;
}

Result<std::string> read_entry(std::string_view account)
{
    auto entry = TRY(keychain_entry(account));
    auto value = entry.read();
    if (!value)
        return fail(keychain_error_text(value.error()));
    return std::move(*value);
}

Result<void> write_entry(std::string_view account, std::string_view value)
{
    auto entry = TRY(keychain_entry(account));
    auto written = entry.write(value);
    if (!written)
        return fail(keychain_error_text(written.error()));
    return {};
}

}

// Some kinds use further fields: TooLong needs limit and Invalid needs reason. An empty account,
// for instance, gives "Attribute user is invalid: empty".
std::string keychain_error_text(platform::CredentialError const& error)
{
    using Kind = platform::CredentialError::Kind;
    switch (error.kind) {
    case Kind::NoEntry:
        return "No matching entry found in secure storage";
    case Kind::PlatformFailure:
        return "Platform secure storage failure: " + error.detail;
    case Kind::NoStorageAccess:
        return "Couldn't access platform secure storage: " + error.detail;
    case Kind::BadEncoding:
        return "Data is not UTF-8 encoded";
    case Kind::TooLong:
        return fmt::format("Attribute '{}' is longer than platform limit of {} chars", error.detail, error.limit);
    case Kind::Invalid:
        return fmt::format("Attribute {} is invalid: {}", error.detail, error.reason);
    case Kind::Ambiguous:
        return fmt::format("Entry is matched by {} credentials: {}", error.count, error.detail);
    case Kind::NoAnswer:
        return fmt::format("The keyring did not answer within {} seconds: it is locked and waits for its password, but no "
                           "unlock window was answered. Unlock the keyring (log in to the desktop again, or open your "
                           "passwords app and unlock it), then try again.",
            error.limit);
    }
    // Reached only for a value outside the listed kinds. Without a default label, the compiler can
    // warn when a new kind has no case.
    return "Platform secure storage failure: " + error.detail;
}

platform::CredentialResult<std::string> KeychainEntry::read() const
{
    return m_store->read(credential_service, m_account);
}

platform::CredentialResult<void> KeychainEntry::write(std::string_view value) const
{
    return m_store->write(credential_service, m_account, value);
}

platform::CredentialResult<void> KeychainEntry::remove() const
{
    return m_store->remove(credential_service, m_account);
}

platform::CredentialStore& credential_store()
{
    if (auto* store = g_store_override.load())
        return *store;
    return platform::system_credential_store();
}

// Affects handles opened from now on; a KeychainEntry made earlier keeps the store it was given.
// The replacement must outlive every handle that points to it.
void use_credential_store(platform::CredentialStore* store)
{
    g_store_override.store(store);
}

Result<KeychainEntry> keychain_entry(std::string_view account)
{
    // Refused here so that an empty name never reaches the store.
    if (account.empty())
        return fail(keychain_error_text({ .kind = platform::CredentialError::Kind::Invalid, .detail = "user", .reason = "empty" }));
    return KeychainEntry(credential_store(), std::string(account));
}

// An empty optional makes the next load go to the store.
void set_credentials_cache(std::optional<GatewayCredentials> value)
{
    auto& cache = credentials_cache();
    std::lock_guard lock(cache.mutex);
    cache.value = std::move(value);
}

Result<GatewayCredentials> load_gateway_credentials()
{
    {
        auto& cache = credentials_cache();
        std::lock_guard lock(cache.mutex);
        // Returns a copy made under the lock, so the caller's pair is unaffected by later changes
        // to the cache.
        if (cache.value)
            return *cache.value;
    }
    // The store is read without the lock held: it may block for a long time.
    GatewayCredentials pair;
    // If either read fails, TRY returns before the cache is set, so half a pair is never cached.
    pair.key = TRY(read_entry(gateway_key_account));
    pair.url = TRY(read_entry(gateway_url_account));
    set_credentials_cache(pair);
    return pair;
}

Result<GatewayCredentials> credentials_to(std::string_view purpose)
{
    auto loaded = load_gateway_credentials();
    if (loaded)
        return loaded;
    // The error has already become text, so its kind is recognised by comparison. Both sides come
    // from keychain_error_text, which keeps them equal if the wording changes. With purpose
    // "sync", an empty store gives "sign in to Ostley to sync (not signed in yet)".
    bool nothing_stored = loaded.error().message == keychain_error_text({ .kind = platform::CredentialError::Kind::NoEntry });
    return fail(fmt::format("sign in to Ostley to {} ({})", purpose, nothing_stored ? "not signed in yet" : loaded.error().message));
}

Result<void> store_gateway_credentials(std::string_view key, std::string_view url)
{
    if (key.size() < service_key_prefix.size() || !key.starts_with(service_key_prefix))
        return fail(fmt::format("that doesn't look like a Vemra key ({}\u2026)", service_key_prefix));
    while (url.ends_with('/'))
        url.remove_suffix(1);
    TRY(write_entry(gateway_key_account, key));
    TRY(write_entry(gateway_url_account, url));
    // Reached only when both writes succeeded, and given the shortened URL, so the cache matches
    // what was written.
    set_credentials_cache(GatewayCredentials { std::string(key), std::string(url) });
    return {};
}

Result<void> clear_gateway_credentials()
{
    // Both handles are opened before anything is deleted, so a failure to open one leaves the
    // store untouched.
    auto key_entry = TRY(keychain_entry(gateway_key_account));
    auto url_entry = TRY(keychain_entry(gateway_url_account));
    // Both deletions are tried. An entry that is already gone is what a clear wants; any other failure
    // leaves a secret in the store and is reported rather than answered as done.
    std::optional<std::string> first_failure;
    // The first real failure is remembered while the loop goes on, so trouble with the key doesn't
    // keep the address from being removed.
    for (auto const* entry : { &key_entry, &url_entry }) {
        auto removed = entry->remove();
        if (!removed && removed.error().kind != platform::CredentialError::Kind::NoEntry && !first_failure)
            first_failure = keychain_error_text(removed.error());
    }
    // Emptied in any case: after a half-done clear the next load reads the store as it now stands.
    set_credentials_cache(std::nullopt);
    if (first_failure)
        return fail(std::move(*first_failure));
    return {};
}

}
