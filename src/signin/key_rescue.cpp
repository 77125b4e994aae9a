/*
 * Ends sign-ins and deals with a key that is still held in memory. Cancelling, retrying the store
 * and copying the key all take the keychain lock, so a cancel can't slip in between reading the
 * pending key and using it. Signing out works on the stored key instead, and picks its note from
 * two results: what the service said about the key, and whether the local copy could be deleted.
 */
#include "signin/key_rescue.h"

#include "platform/secret_clipboard.h"
#include "signin/device_flow.h"
#include "signin/device_identity.h"
#include "signin/flow.h"
#include "signin/handover.h"
#include "signin/signin_clock.h"
#include "signin/signin_state.h"

#include <fmt/format.h>

#include <system_error>
#include <thread>

namespace ostley::signin {

namespace {

enum class SignoutOutcome : std::uint8_t { Revoked, NoKey, AlreadyRevoked, PastedKey, Unreachable };

std::string signout_note(SignoutOutcome outcome)
{
    switch (outcome) {
    case SignoutOutcome::Revoked:
        return "Signed out. This device was revoked and its key deleted from this computer.";
    case SignoutOutcome::NoKey:
        return "Signed out. No key was stored.";
    case SignoutOutcome::AlreadyRevoked:
        return "Signed out. The key had already been revoked; it was removed from this computer.";
    case SignoutOutcome::PastedKey:
        return "Signed out. This was a pasted key, so it was only removed from this computer \u2014 revoke it on the web under API keys if you "
               "no longer need it.";
    // Leaves the switch for the shared return at the end, which gives the note for a service that
    // gave no usable answer.
    case SignoutOutcome::Unreachable:
        break;
    }
    return "Signed out on this computer, but Vemra couldn't be reached to revoke the device. Revoke it on the web under Devices.";
}

// The same outcomes when the stored key could not be deleted: the note must not claim it was.
std::string signout_note_key_kept(SignoutOutcome outcome, std::string_view store_error)
{
    std::string_view service;
    switch (outcome) {
    case SignoutOutcome::Revoked:
        service = "This device was revoked, but its key";
        break;
    case SignoutOutcome::AlreadyRevoked:
        service = "The key had already been revoked, but it";
        break;
    case SignoutOutcome::PastedKey:
        service = "This was a pasted key; it";
        break;
    case SignoutOutcome::NoKey:
    case SignoutOutcome::Unreachable:
        service = "The stored key";
        break;
    }
    return fmt::format("Not fully signed out. {} couldn't be deleted from this computer: {}", service, store_error);
}

// Runs on a detached thread, so it owns its copy of the key. The clipboard is looked up again
// after the sleep, and the key is passed along so that only a clipboard still holding it is
// emptied.
void clear_clipboard_later(SecretString key)
{
    signin_clock().sleep_for(clipboard_lifetime);
    if (auto* clipboard = platform::secret_clipboard())
        clipboard->clear_if_holding(key.view());
}

}

std::optional<SlotEntry> abort_pending_signins(SigninState& signin)
{
    std::lock_guard lock(signin.keychain);
    // Each holder is emptied on its own; dropping the browser record closes its listener.
    (void)signin.browser.take();
    signin.keys.clear_pending_key();
    if (auto device = signin.device.take())
        device->ticket.cancel();
    // The entry goes back to the caller, which can then withdraw the request without holding the
    // keychain lock.
    return signin.slot.cancel();
}

Result<void> copy_to_clipboard(SecretString key)
{
    auto* clipboard = platform::secret_clipboard();
    if (!clipboard)
        return fail("couldn't open the clipboard: no clipboard is available without a window");
    if (auto set = clipboard->set_secret(key.view()); !set)
        return fail(fmt::format("couldn't open the clipboard: {}", set.error().message));
    try {
        // The thread gets its own copy because the handler below still needs `key` if std::thread
        // can't start and throws.
        SecretString for_clearing(std::string(key.view()));
        std::thread(clear_clipboard_later, std::move(for_clearing)).detach();
    } catch (std::system_error const&) {
        // Without its timed clearing the key would stay on the clipboard: take it back at once.
        clipboard->clear_if_holding(key.view());
        return fail("couldn't copy to the clipboard");
    }
    return {};
}

// The service is asked first, while the key is still there to send; the local copy is then deleted
// whatever the answer was, so signing out also works offline. For a key revoked earlier the result
// has `revoked` false, since only a revocation made by this call counts.
SignoutResult revoke_and_signout(SigninApi const& api, CredentialBackend& backend)
{
    SignoutOutcome outcome = SignoutOutcome::NoKey;
    if (auto loaded = backend.load()) {
        auto revoked = api.revoke_device_key(loaded->key);
        wipe_string(loaded->key);
        if (revoked)
            outcome = SignoutOutcome::Revoked;
        else if (revoked.error().kind == SigninErrorKind::Unauthorized)
            outcome = SignoutOutcome::AlreadyRevoked;
        else if (revoked.error().kind == SigninErrorKind::NotADeviceKey)
            outcome = SignoutOutcome::PastedKey;
        else
            outcome = SignoutOutcome::Unreachable;
    }
    auto cleared = backend.clear();
    bool revoked = outcome == SignoutOutcome::Revoked;
    // A failed deletion changes the note but not the flag: the device can be revoked while its key
    // is still stored here.
    if (!cleared)
        return SignoutResult { revoked, signout_note_key_kept(outcome, cleared.error().message) };
    return SignoutResult { revoked, signout_note(outcome) };
}

void signin_cancel_body(SigninState& signin)
{
    auto user_agent = signin_user_agent(install_identity());
    if (auto entry = abort_pending_signins(signin))
        withdraw_signin_request(std::move(*entry), user_agent);
}

// The lock covers peek, store and clear as one step. When the store refuses again, the early
// return leaves the pending key in place, so another retry or a copy stays possible until its 600
// seconds are over.
Result<CredentialStatus> signin_keychain_retry_body(SigninState& signin)
{
    {
        std::lock_guard lock(signin.keychain);
        auto pending = signin.keys.peek_pending_key();
        if (!pending)
            return fail("signin:no_pending_key");
        auto stored = store_gateway_credentials(pending->key.view(), pending->gateway_url);
        if (!stored)
            return fail(fmt::format("signin:keychain: {}", stored.error().message));
        signin.keys.clear_pending_key();
    }
    signin.keys.note_key_stored(true);
    // The status comes from loading the credentials again, not from the values just written.
    return credentials_status_body(load_gateway_credentials());
}

Result<void> signin_copy_key_body(SigninState& signin)
{
    std::lock_guard lock(signin.keychain);
    auto pending = signin.keys.peek_pending_key();
    if (!pending)
        return fail("signin:no_pending_key");
    // Only the peeked copy is moved out; the pending key itself stays for a later retry.
    return copy_to_clipboard(std::move(pending->key));
}

SignoutResult signout_body()
{
    auto loaded = load_gateway_credentials();
    auto api = new_signin_api(loaded ? std::string_view(loaded->url) : std::string_view());
    // This load serves only to find the address, so its key is wiped here; revoke_and_signout
    // loads the key again through the backend.
    if (loaded)
        wipe_string(loaded->key);
    KeychainCredentialBackend backend;
    return revoke_and_signout(api, backend);
}

}
