/*
 * Signs in with a device code: a start command obtains the code, keeps it as pending and opens the
 * confirmation page, and a wait command later polls for the token. The two halves share the
 * SigninState, where the ticket shows whether this attempt is still current or cancelled.
 * DevicePollSchedule sets the pause before each request from the service's previous answer. The
 * start must succeed before the wait, which otherwise finds nothing pending.
 */
#include "signin/device_flow.h"

#include "signin/flow.h"
#include "signin/handover.h"
#include "signin/signin_clock.h"
#include "signin/signin_state.h"

#include <algorithm>
#include <mutex>

namespace ostley::signin {

namespace {

using namespace std::chrono_literals;

// Upper bound on the lifetime the service may give a code, used both for the value shown and for
// the polling limit so that they agree.
constexpr std::uint64_t device_limit_cap_seconds = 1800;
constexpr auto wait_slice = 250ms;

}

// The interval is held between 5 and 60 seconds: 0 becomes 5 and 300 becomes 60.
DevicePollSchedule::DevicePollSchedule(std::uint64_t interval)
    : m_base(std::clamp<std::uint64_t>(interval, 5, 60))
    , m_next_pause(m_base)
{
}

// An answer proves the service reachable, so the pause returns to the base and the back-off starts
// afresh.
void DevicePollSchedule::on_pending()
{
    m_next_pause = m_base;
    m_back_off = 0;
}

// The base itself grows, so the slower pace lasts for the rest of the attempt: 5 becomes 10, then
// 15.
void DevicePollSchedule::on_slow_down()
{
    m_base += 5;
    m_next_pause = m_base;
    m_back_off = 0;
}

// Doubles the pause up to 60 seconds: with a base of 5 and no back-off yet, 10, 20, 40, 60. A base
// raised above 60 by slow-downs still wins, so the pause never falls below it.
void DevicePollSchedule::on_unreachable()
{
    m_back_off = std::min<std::uint64_t>(2 * std::max(m_back_off, m_base), 60);
    m_next_pause = std::max(m_base, m_back_off);
    m_back_off = m_next_pause;
}

Result<DeviceStart> start_device_signin(SigninApi const& api, DeviceIdentity const& identity)
{
    auto code = api.request_device_code(device_info(identity));
    if (!code)
        return fail(signin_error_text(code.error().kind));
    // The displayed fields are copied out before the code is moved into the result below.
    DeviceStartResult shown { code->user_code, code->verification_uri, code->verification_uri_complete,
        std::min(code->expires_in, device_limit_cap_seconds) };
    return DeviceStart { std::move(shown), std::move(*code) };
}

bool keep_pending_device_signin(SigninState& signin, SigninTicket const& ticket, PendingDeviceSignin pending)
{
    // Declared before the lock, so whatever ends up in it is destroyed after the lock is released.
    std::optional<PendingDeviceSignin> replaced;
    std::lock_guard lock(signin.keychain);
    // The ticket is tested inside keep_if, under the lock taken above, rather than beforehand.
    return signin.device.keep_if([&] { return signin.slot.is_current(ticket); }, std::move(pending), replaced);
}

// Sleeps in slices so that a cancellation is noticed within about 250 ms. Five seconds take some
// 20 slices, and the end may be overrun by part of one.
void cancellable_wait(SigninTicket const& ticket, std::chrono::milliseconds duration)
{
    auto& clock = signin_clock();
    auto deadline = clock.now() + duration;
    while (clock.now() < deadline && !ticket.cancelled())
        clock.sleep_for(wait_slice);
}

Result<SigninResult> poll_device_token(SigninState& signin, SigninApi const& api, DeviceCode const& device_code, SigninTicket const& ticket,
    CredentialBackend& backend)
{
    auto& clock = signin_clock();
    std::chrono::milliseconds const limit = std::chrono::seconds(std::min(device_code.expires_in, device_limit_cap_seconds));
    DevicePollSchedule schedule(device_code.interval);
    std::chrono::nanoseconds elapsed { 0 };
    for (;;) {
        if (ticket.cancelled())
            return fail("signin:cancelled");
        // The last pause is cut to the time left. With a 12 second limit, an interval of 5 and
        // instant answers, the pauses are 5, 5 and 2, and then the code expires without another
        // request.
        auto left = elapsed >= limit ? std::chrono::nanoseconds(0) : limit - elapsed;
        auto pause = std::min<std::chrono::nanoseconds>(std::chrono::seconds(schedule.next_pause()), left);
        if (pause.count() > 0) {
            cancellable_wait(ticket, std::chrono::duration_cast<std::chrono::milliseconds>(pause));
            elapsed += pause;
        }
        if (ticket.cancelled())
            return fail("signin:cancelled");
        if (elapsed >= limit)
            return fail("signin:expired");
        auto sent_at = clock.now();
        auto token = api.request_device_token(device_code.device_code);
        // Time spent in the request counts towards the limit too, so slow answers can't stretch
        // the attempt.
        elapsed += clock.now() - sent_at;
        if (token) {
            if (elapsed >= limit) {
                // Too late to be used: the key is not left valid on the service either.
                (void)api.revoke_device_key(token->access_token.view());
                return fail("signin:expired");
            }
            return finish_signin(signin, api, std::move(*token), ticket.flag(), backend);
        }
        switch (token.error().kind) {
        case SigninErrorKind::Pending:
            schedule.on_pending();
            break;
        case SigninErrorKind::SlowDown:
            schedule.on_slow_down();
            break;
        // Network and server failures may pass, so polling goes on at a slower pace until the
        // limit ends it.
        case SigninErrorKind::Network:
        case SigninErrorKind::Server:
            schedule.on_unreachable();
            break;
        default:
            return fail(signin_error_text(token.error().kind));
        }
    }
}

Result<DeviceStartResult> signin_device_start_body(SigninState& signin, platform::WebviewShell& shell, std::string_view gateway_url)
{
    auto begun = TRY(begin_signin(signin, gateway_url));
    auto const& ticket = begun.ticket;
    auto api = new_signin_api(begun.gateway_url);
    auto start = start_device_signin(api, install_identity());
    if (!start) {
        // Each failure before the sign-in is kept as pending gives the slot back, as no wait
        // command will follow to do it.
        signin.slot.release(ticket);
        return std::unexpected(std::move(start.error()));
    }
    auto shown = start->shown;
    if (!keep_pending_device_signin(signin, ticket, PendingDeviceSignin { begun.gateway_url, std::move(start->device_code), ticket })) {
        signin.slot.release(ticket);
        return fail("signin:cancelled");
    }
    if (!open_url_unless_cancelled(signin, ticket.flag(), shell, shown.verification_uri_complete))
        return fail("signin:cancelled");
    return shown;
}

Result<SigninResult> signin_device_wait_body(SigninState& signin)
{
    auto pending = signin.device.take();
    if (!pending)
        return fail("signin:no_request");
    // A starting value for the variable that must outlive the block below; polling overwrites it.
    Result<SigninResult> result = fail("signin:internal");
    {
        auto ticket = pending->ticket;
        auto api = new_signin_api(pending->gateway_url);
        KeychainCredentialBackend backend;
        result = poll_device_token(signin, api, pending->device_code, ticket, backend);
        // Released whether polling succeeded or failed, and before the outcome is noted.
        signin.slot.release(ticket);
    }
    signin.keys.note_key_stored(result.has_value());
    return result;
}

}
