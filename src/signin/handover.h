#pragma once

// What a sign-in keeps between its start and its wait: the common start step, the opening of the
// sign-in page, the key the credential store refused (held for 600 seconds), and when a sign-in last
// stored a key.

#include "base/result.h"
#include "signin/session.h"
#include "signin/signin_clock.h"
#include "signin/signin_records.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::platform {
class WebviewShell;
}

namespace ostley::signin {

inline constexpr std::chrono::seconds pending_key_lifetime { 600 };

struct SigninState;

struct BegunSignin {
    SigninTicket ticket;
    std::string gateway_url;
};
// Checks the URL, claims the slot and forgets any pending key.
Result<BegunSignin> begin_signin(SigninState& signin, std::string_view gateway_url);

// Where sign-in pages are opened: the system's default browser through the shell, unless a test put
// another opener in its place.
class BrowserOpener {
public:
    virtual ~BrowserOpener() = default;
    virtual Result<void> open(std::string_view url) = 0;
};
void use_browser_opener(BrowserOpener* opener); // nullptr: the shell's again

// Opens https URLs and http ones to this computer; anything else, and a failure, is passed over.
void open_signin_url(platform::WebviewShell& shell, std::string_view url);
// Under the keychain lock: opens the URL unless the attempt was cancelled, and says whether it was not.
bool open_url_unless_cancelled(SigninState& signin, std::atomic<bool> const& cancelled, platform::WebviewShell& shell, std::string_view url);

struct PeekedKey {
    SecretString key;
    std::string gateway_url;
};

// The key the credential store refused, and when a sign-in last stored one.
class KeyHandover {
public:
    void keep_pending_key(SecretString key, std::string_view gateway_url);
    // A copy of the pending key while it is younger than 600 seconds; an older one is wiped.
    std::optional<PeekedKey> peek_pending_key();
    void clear_pending_key();

    // When the outcome is a success, the time of the last stored key is now.
    void note_key_stored(bool stored);
    std::optional<SigninClock::Instant> last_key_stored_at();

private:
    struct PendingKey {
        SecretString key;
        std::string gateway_url;
        SigninClock::Instant stored_at;
    };

    std::mutex m_pending_mutex;
    std::optional<PendingKey> m_pending;
    std::mutex m_stored_mutex;
    std::optional<SigninClock::Instant> m_stored_at;
};

}
