#pragma once

// Device-code sign-in: the service gives a short user code and a page to approve it on; the program
// polls for the key until the user approves, the code expires, the user cancels or the service
// refuses.

#include "base/result.h"
#include "signin/api.h"
#include "signin/credential_store.h"
#include "signin/device_identity.h"
#include "signin/session.h"
#include "signin/signin_records.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::platform {
class WebviewShell;
}

namespace ostley::signin {

struct SigninState;

struct DeviceStart {
    DeviceStartResult shown; // expires_in capped at 1800
    DeviceCode device_code;  // as the service sent it
};

struct PendingDeviceSignin {
    std::string gateway_url;
    DeviceCode device_code;
    SigninTicket ticket;
};

// The pace of the token requests, in whole seconds: the service's interval held to 5…60, 5 more for
// each slow_down, and a doubling back-off (at most 60) while the service cannot be reached.
class DevicePollSchedule {
public:
    explicit DevicePollSchedule(std::uint64_t interval);

    std::uint64_t next_pause() const { return m_next_pause; }
    std::uint64_t base_interval() const { return m_base; }

    void on_pending();
    void on_slow_down();
    void on_unreachable(); // network or server

private:
    std::uint64_t m_base;
    std::uint64_t m_next_pause;
    std::uint64_t m_back_off { 0 };
};

Result<DeviceStart> start_device_signin(SigninApi const& api, DeviceIdentity const& identity);
bool keep_pending_device_signin(SigninState& signin, SigninTicket const& ticket, PendingDeviceSignin pending);

// Waits up to `duration`, ending early (within 250 ms) when the attempt is cancelled.
void cancellable_wait(SigninTicket const& ticket, std::chrono::milliseconds duration);

Result<SigninResult> poll_device_token(SigninState& signin, SigninApi const& api, DeviceCode const& device_code, SigninTicket const& ticket,
    CredentialBackend& backend);

// The command bodies.
Result<DeviceStartResult> signin_device_start_body(SigninState& signin, platform::WebviewShell& shell, std::string_view gateway_url);
Result<SigninResult> signin_device_wait_body(SigninState& signin);

}
