/*
 * Starts a sign-in and keeps what outlives a single step of it. begin_signin works through TRY, so
 * a refused address or a slot that can't be claimed ends it before the pending key is touched.
 * KeyHandover guards that key and the time of the last store with two separate mutexes, so reading
 * one doesn't wait for the other.
 */
#include "signin/handover.h"

#include "platform/webview_shell.h"
#include "signin/gateway_url.h"
#include "signin/signin_state.h"

namespace ostley::signin {

namespace {

std::atomic<BrowserOpener*> g_opener_override { nullptr };

}

Result<BegunSignin> begin_signin(SigninState& signin, std::string_view gateway_url)
{
    auto accepted = TRY(check_gateway_url(gateway_url));
    auto ticket = TRY(signin.slot.claim(accepted));
    signin.keys.clear_pending_key();
    return BegunSignin { std::move(ticket), std::move(accepted) };
}

void use_browser_opener(BrowserOpener* opener)
{
    g_opener_override.store(opener);
}

void open_signin_url(platform::WebviewShell& shell, std::string_view url)
{
    auto parsed = parse_url(url);
    if (!parsed || !gateway_origin_allowed(*parsed))
        return;
    if (auto* opener = g_opener_override.load())
        (void)opener->open(url);
    else
        (void)shell.open_url(url);
}

bool open_url_unless_cancelled(SigninState& signin, std::atomic<bool> const& cancelled, platform::WebviewShell& shell, std::string_view url)
{
    // abort_pending_signins takes this same lock, so an abort falls wholly before the opening or
    // wholly after it.
    std::lock_guard lock(signin.keychain);
    if (cancelled.load())
        return false;
    open_signin_url(shell, url);
    return true;
}

void KeyHandover::keep_pending_key(SecretString key, std::string_view gateway_url)
{
    // Declared before the lock, so it is destroyed after the unlock: the old key goes without the
    // mutex held.
    std::optional<PendingKey> replaced;
    std::lock_guard lock(m_pending_mutex);
    replaced = std::exchange(m_pending, PendingKey { std::move(key), std::string(gateway_url), signin_clock().now() });
}

std::optional<PeekedKey> KeyHandover::peek_pending_key()
{
    std::lock_guard lock(m_pending_mutex);
    if (!m_pending)
        return std::nullopt;
    // An age of exactly 600 seconds already counts as expired: at 599 the key is handed out, at
    // 600 it is dropped.
    if (signin_clock().now() - m_pending->stored_at >= pending_key_lifetime) {
        m_pending.reset(); // the key's bytes are wiped as it goes
        return std::nullopt;
    }
    return PeekedKey { SecretString(std::string(m_pending->key.view())), m_pending->gateway_url };
}

void KeyHandover::clear_pending_key()
{
    std::lock_guard lock(m_pending_mutex);
    m_pending.reset();
}

void KeyHandover::note_key_stored(bool stored)
{
    if (!stored)
        return;
    std::lock_guard lock(m_stored_mutex);
    m_stored_at = signin_clock().now();
}

std::optional<SigninClock::Instant> KeyHandover::last_key_stored_at()
{
    std::lock_guard lock(m_stored_mutex);
    return m_stored_at;
}

}
