/*
 * Runs the browser sign-in as two commands that meet in the shared SigninState. The start command
 * begins an attempt, binds a loopback listener, pushes a request with its PKCE challenge, parks
 * listener and verifier as the pending sign-in and then opens the page. The wait command takes the
 * pending sign-in, serves the redirect, exchanges the code and stores the key. The ticket from the
 * start goes through both: its flag reports a cancellation, and it names the slot to release.
 */
#include "signin/flow.h"

#include "signin/gateway_url.h"
#include "signin/handover.h"
#include "signin/signin_state.h"

#include <fmt/format.h>

#include <mutex>

namespace ostley::signin {

namespace {

// Releases the attempt's slot however the wait ends.
struct SlotRelease {
    SigninSlot& slot;
    // A copy, because the pending sign-in that held the ticket is moved away before the destructor
    // needs it.
    SigninTicket ticket;
    ~SlotRelease() { slot.release(ticket); }
};

}

std::string add_signup_prompt(std::string_view url, bool signup)
{
    if (!signup)
        return std::string(url);
    // A URL ending in "/a" gets "?prompt=signup", one ending in "/a?x=1" gets "&prompt=signup".
    return fmt::format("{}{}prompt=signup", url, url.find('?') != std::string_view::npos ? "&" : "?");
}

Result<BrowserStart> start_browser_signin(SigninApi const& api, DeviceIdentity const& identity, LoopbackListener listener)
{
    auto pkce = TRY(make_pkce());
    // The redirect names the listener's actual port, so the listener has to be bound before the
    // request is pushed.
    auto redirect_uri = fmt::format("http://127.0.0.1:{}/callback", listener.port());
    json::Value body = json::Value::object();
    body.set("client_id", "nestrel-ostley");
    body.set("redirect_uri", redirect_uri);
    // Only the challenge is sent now. The verifier stays here until exchange_code presents it,
    // which ties the code to this attempt.
    body.set("code_challenge", pkce.challenge);
    body.set("code_challenge_method", "S256");
    body.set("state", pkce.state);
    body.set("device", device_info(identity));
    auto push = api.push_signin_request(body);
    if (!push)
        return fail(signin_error_text(push.error().kind));
    // An expires_in of 3600 becomes 1800 with a deadline 1860 seconds away; 600 stays 600 with a
    // deadline at 660. The caller is told the time without the grace.
    auto ttl = std::min(push->expires_in, signin_ttl_cap_seconds);
    auto deadline = signin_clock().now() + std::chrono::seconds(ttl + listener_grace_seconds);
    push->expires_in = ttl;
    return BrowserStart { std::move(*push), std::move(pkce), std::move(redirect_uri), deadline, std::move(listener) };
}

Result<SigninResult> finish_signin(SigninState& signin, SigninApi const& api, Token token, std::atomic<bool> const& cancelled,
    CredentialBackend& backend)
{
    // Held over both the flag check and the store, so no other holder of this mutex can run
    // between the two.
    std::unique_lock lock(signin.keychain);
    if (cancelled.load()) {
        // Let go before the network request, so a slow answer does not hold up others who need the
        // mutex.
        lock.unlock();
        // The user gave up on this attempt: the key it brought must not stay valid anywhere.
        (void)api.revoke_device_key(token.access_token.view());
        return fail("signin:cancelled");
    }
    // The service's own URL is taken only when it is https and has the same origin as the current
    // one; otherwise the current one stays.
    auto url = choose_gateway_url(token.gateway_url, api.base_url());
    auto stored = backend.store(token.access_token.view(), url);
    if (stored) {
        return SigninResult { std::move(token.account), std::move(token.org), std::move(token.api_key_prefix), std::move(token.device_id), url };
    }
    // The service has already issued this key, so it is handed on with its URL instead of being
    // dropped with the token.
    signin.keys.keep_pending_key(std::move(token.access_token), url);
    return fail(fmt::format("signin:keychain prefix={}: {}", token.api_key_prefix, stored.error().message));
}

Result<SigninResult> finish_browser_signin(SigninState& signin, SigninApi const& api, PendingBrowserSignin pending, CredentialBackend& backend)
{
    // Copied out because the flag is needed again after the exchange.
    auto ticket = pending.ticket;
    auto outcome = serve_loopback_callback(std::move(pending.listener), pending.state, pending.deadline, ticket.flag());
    switch (outcome.kind) {
    case CallbackOutcome::Kind::Denied:
        return fail("signin:denied");
    case CallbackOutcome::Kind::TimedOut:
        return fail("signin:timeout");
    case CallbackOutcome::Kind::Cancelled:
        return fail("signin:cancelled");
    case CallbackOutcome::Kind::Code:
        break;
    }
    // Checked before the code is sent, so a malformed verifier does not cost a request.
    if (!is_pkce_verifier(pending.verifier.view()))
        return fail("signin:internal");
    auto token = api.exchange_code(outcome.code.view(), pending.verifier.view(), pending.redirect_uri);
    if (!token)
        return fail(signin_error_text(token.error().kind));
    // The flag itself is passed, not its present value: finish_signin reads it afresh and so
    // notices a cancellation made during the exchange.
    return finish_signin(signin, api, std::move(*token), ticket.flag(), backend);
}

bool keep_pending_browser_signin(SigninState& signin, SigninTicket const& ticket, std::string_view request_id, std::string_view state,
    PendingBrowserSignin pending)
{
    // Declared before the lock and therefore destroyed after it: whatever keep_if puts here is
    // torn down with the mutex free.
    std::optional<PendingBrowserSignin> replaced;
    std::lock_guard lock(signin.keychain);
    // Refused, `pending` goes with its listener.
    return signin.browser.keep_if(
        [&] { return signin.slot.record_request(ticket, request_id, state); }, std::move(pending), replaced);
}

void withdraw_signin_request(SlotEntry entry, std::string_view user_agent)
{
    // An attempt cancelled before its request was recorded has nothing to withdraw here;
    // signin_start_body deletes that request itself.
    if (!entry.request_id || !entry.state)
        return;
    SigninApi api(entry.gateway_url, std::string(user_agent));
    api.delete_signin_request(*entry.request_id, *entry.state);
}

Result<SigninStartResult> signin_start_body(SigninState& signin, platform::WebviewShell& shell, std::string_view gateway_url, bool signup)
{
    auto begun = TRY(begin_signin(signin, gateway_url));
    auto const& ticket = begun.ticket;

    auto listener = bind_loopback();
    if (!listener) {
        // No SlotRelease guards this command, since after success the slot must stay taken for the
        // wait. Failures up to the parking of the sign-in therefore release it by hand.
        signin.slot.release(ticket);
        return fail("signin:bind_failed");
    }
    auto api = new_signin_api(begun.gateway_url);
    auto start = start_browser_signin(api, install_identity(), std::move(*listener));
    if (!start) {
        signin.slot.release(ticket);
        return std::unexpected(std::move(start.error()));
    }

    SigninStartResult result { start->push.request_id, start->push.authorize_url, start->push.match_code, start->push.expires_in };
    // The id and state are copied because they are needed after `pending` has been moved away, to
    // record the request or to delete it.
    auto request_id = start->push.request_id;
    auto state = start->pkce.state;
    PendingBrowserSignin pending { begun.gateway_url, SecretString(std::move(start->pkce.verifier)), state, std::move(start->redirect_uri),
        start->deadline, std::move(start->listener), ticket };
    if (!keep_pending_browser_signin(signin, ticket, request_id, state, std::move(pending))) {
        // Cancelled while the service was asked: the cancellation could not know the request yet.
        signin.slot.release(ticket);
        api.delete_signin_request(request_id, state);
        return fail("signin:cancelled");
    }
    // Opened only once the sign-in is parked, so a wait finds the listener ready for the redirect.
    if (!open_url_unless_cancelled(signin, ticket.flag(), shell, add_signup_prompt(result.authorize_url, signup)))
        return fail("signin:cancelled");
    return result;
}

Result<SigninResult> signin_wait_body(SigninState& signin)
{
    auto pending = signin.browser.take();
    if (!pending)
        return fail("signin:no_request");
    Result<SigninResult> result = fail("signin:internal");
    {
        // The inner block makes the slot free again before note_key_stored runs.
        SlotRelease release { signin.slot, pending->ticket };
        auto api = new_signin_api(pending->gateway_url);
        KeychainCredentialBackend backend;
        result = finish_browser_signin(signin, api, std::move(*pending), backend);
    }
    signin.keys.note_key_stored(result.has_value());
    return result;
}

}
