#pragma once

// Browser sign-in: a sign-in request tied to a PKCE challenge and a loopback redirect, the service's
// page in the system browser, then the code from the redirect exchanged for this device's key.
// finish_signin is the last step of the device-code sign-in too.

#include "base/result.h"
#include "signin/api.h"
#include "signin/credential_store.h"
#include "signin/device_identity.h"
#include "signin/loopback.h"
#include "signin/pkce.h"
#include "signin/session.h"
#include "signin/signin_records.h"

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::platform {
class WebviewShell;
}

namespace ostley::signin {

struct SigninState;

inline constexpr std::uint64_t signin_ttl_cap_seconds = 1800;
inline constexpr std::uint64_t listener_grace_seconds = 60;

struct BrowserStart {
    PushResp push; // expires_in already capped at 1800
    PkceValues pkce;
    std::string redirect_uri;
    SigninClock::Instant deadline;
    LoopbackListener listener;
};

struct PendingBrowserSignin {
    std::string gateway_url;
    SecretString verifier;
    std::string state;
    std::string redirect_uri;
    SigninClock::Instant deadline;
    LoopbackListener listener;
    SigninTicket ticket;
};

Result<BrowserStart> start_browser_signin(SigninApi const& api, DeviceIdentity const& identity, LoopbackListener listener);
std::string add_signup_prompt(std::string_view url, bool signup);

// Stores the new key, revokes it when the attempt was cancelled meanwhile, or keeps it as the pending
// key when the store refuses it.
Result<SigninResult> finish_signin(SigninState& signin, SigninApi const& api, Token token, std::atomic<bool> const& cancelled,
    CredentialBackend& backend);
Result<SigninResult> finish_browser_signin(SigninState& signin, SigninApi const& api, PendingBrowserSignin pending, CredentialBackend& backend);

bool keep_pending_browser_signin(SigninState& signin, SigninTicket const& ticket, std::string_view request_id, std::string_view state,
    PendingBrowserSignin pending);

// Asks the service to drop the request of a cancelled attempt, when one was recorded.
void withdraw_signin_request(SlotEntry entry, std::string_view user_agent);

// The command bodies.
Result<SigninStartResult> signin_start_body(SigninState& signin, platform::WebviewShell& shell, std::string_view gateway_url, bool signup);
Result<SigninResult> signin_wait_body(SigninState& signin);

}
