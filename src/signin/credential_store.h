#pragma once

// The service key and the gateway address in the credential store, and the process-wide cache in
// front of them. Everything that needs the key or the address calls load_gateway_credentials.

#include "base/result.h"
#include "platform/credential_store.h"

#include <optional>
#include <string>
#include <string_view>

namespace ostley::signin {

inline constexpr std::string_view gateway_key_account = "gateway-key";
inline constexpr std::string_view gateway_url_account = "gateway-url";

// The display text of a credential-store failure.
std::string keychain_error_text(platform::CredentialError const& error);

// A handle on one entry of the program's service. Opening it touches nothing in the store.
class KeychainEntry {
public:
    KeychainEntry(platform::CredentialStore& store, std::string account)
        : m_store(&store)
        , m_account(std::move(account))
    {
    }

    std::string const& account() const { return m_account; }
    platform::CredentialResult<std::string> read() const;
    platform::CredentialResult<void> write(std::string_view value) const;
    // NoEntry when there was nothing to delete.
    platform::CredentialResult<void> remove() const;

private:
    platform::CredentialStore* m_store;
    std::string m_account;
};

// Fails with the store's text when the account cannot name an entry.
Result<KeychainEntry> keychain_entry(std::string_view account);

// The store the entries live in: the system's, unless a test put another in its place.
platform::CredentialStore& credential_store();
void use_credential_store(platform::CredentialStore* store); // nullptr: the system's again

struct GatewayCredentials {
    std::string key;
    std::string url;
};

// From the cache when it holds a pair; otherwise both entries are read (both are required) and cached.
Result<GatewayCredentials> load_gateway_credentials();
// The credentials for something the user asked for that needs the service. A failure says so in the
// words the manifest commands use: "sign in to Ostley to <purpose>", with "(not signed in yet)" when
// nothing is stored, or the store's own text in parentheses when it could not be read.
Result<GatewayCredentials> credentials_to(std::string_view purpose);
// Checks the key's form, drops trailing '/' from the URL, writes the key, then the URL, then the cache.
Result<void> store_gateway_credentials(std::string_view key, std::string_view url);
// Deletes both entries and empties the cache. An entry that was already missing is no failure.
Result<void> clear_gateway_credentials();
void set_credentials_cache(std::optional<GatewayCredentials> value);

// How the sign-in code stores, reads and removes the service credentials.
class CredentialBackend {
public:
    virtual ~CredentialBackend() = default;
    virtual Result<void> store(std::string_view key, std::string_view url) = 0;
    virtual Result<GatewayCredentials> load() = 0;
    virtual Result<void> clear() = 0;
};

class KeychainCredentialBackend final : public CredentialBackend {
public:
    Result<void> store(std::string_view key, std::string_view url) override { return store_gateway_credentials(key, url); }
    Result<GatewayCredentials> load() override { return load_gateway_credentials(); }
    Result<void> clear() override { return clear_gateway_credentials(); }
};

}
