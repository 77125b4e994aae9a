#pragma once

// The operating system's credential store: one secret text per (service, account) pair. On Linux this
// is the Secret Service (GNOME Keyring, KWallet) reached through libsecret; nothing outside
// credential_store.cpp sees libsecret.

#include <chrono>
#include <cstdint>
#include <memory>
#include <expected>
#include <string>
#include <string_view>

namespace ostley::platform {

struct CredentialError {
    enum class Kind : std::uint8_t {
        NoEntry,         // nothing stored under that service and account
        PlatformFailure, // the store answered with a failure; `detail` holds its description
        NoStorageAccess, // the store could not be reached (no session bus, no Secret Service, locked)
        BadEncoding,     // the stored bytes are not UTF-8 text
        TooLong,         // an attribute is longer than the store allows: `detail` names it, `limit` gives the limit
        Invalid,         // an attribute is invalid: `detail` names it, `reason` says why
        Ambiguous,       // several credentials match: `count` of them, described in `detail`
        NoAnswer,        // the store did not answer within `limit` seconds (it waits on an unlock prompt nobody answers)
    };
    Kind kind { Kind::PlatformFailure };
    std::string detail;
    std::string reason;
    std::uint32_t limit { 0 };
    std::uint32_t count { 0 };
};

template<typename T>
using CredentialResult = std::expected<T, CredentialError>;

// The store's primitive operations. Calls block on the store; run them off the window thread.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual CredentialResult<std::string> read(std::string_view service, std::string_view account) = 0;
    virtual CredentialResult<void> write(std::string_view service, std::string_view account, std::string_view secret) = 0;
    // NoEntry when nothing was stored.
    virtual CredentialResult<void> remove(std::string_view service, std::string_view account) = 0;
};

// How long a call waits for the store: one that has to unlock the keyring first waits on a prompt,
// which may never be answered (no prompt could be shown, or nobody is there).
inline constexpr std::chrono::seconds credential_answer_limit { 60 };

// The session's Secret Service, each call given up after `credential_answer_limit`. Stateless;
// usable from any thread.
CredentialStore& system_credential_store();
// The session's Secret Service with another limit on each call.
std::unique_ptr<CredentialStore> secret_service_store(std::chrono::milliseconds answer_limit);

}
