#include "signin/handover.h"

#include "platform/webview_shell.h"
#include "signin/gateway_url.h"

namespace ostley::signin {

namespace {

struct PendingKey {
    SecretString key;
    std::string gateway_url;
    SigninClock::Instant stored_at;
};

struct PendingKeyHolder {
    std::mutex mutex;
    std::optional<PendingKey> value;
};

PendingKeyHolder& pending_key()
{
    static PendingKeyHolder holder;
    return holder;
}

struct LastStored {
    std::mutex mutex;
    std::optional<SigninClock::Instant> at;
};

LastStored& last_stored()
{
    static LastStored value;
    return value;
}

std::atomic<BrowserOpener*> g_opener_override { nullptr };

}

std::mutex& keychain_lock()
{
    static std::mutex lock;
    return lock;
}

Result<BegunSignin> begin_signin(std::string_view gateway_url)
{
    auto accepted = TRY(check_gateway_url(gateway_url));
    auto ticket = TRY(claim_signin_slot(accepted));
    clear_pending_key();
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

bool open_url_unless_cancelled(std::atomic<bool> const& cancelled, platform::WebviewShell& shell, std::string_view url)
{
    std::lock_guard lock(keychain_lock());
    if (cancelled.load())
        return false;
    open_signin_url(shell, url);
    return true;
}

void keep_pending_key(SecretString key, std::string_view gateway_url)
{
    auto& holder = pending_key();
    std::optional<PendingKey> replaced;
    std::lock_guard lock(holder.mutex);
    replaced = std::exchange(holder.value, PendingKey { std::move(key), std::string(gateway_url), signin_clock().now() });
}

std::optional<PeekedKey> peek_pending_key()
{
    auto& holder = pending_key();
    std::lock_guard lock(holder.mutex);
    if (!holder.value)
        return std::nullopt;
    if (signin_clock().now() - holder.value->stored_at >= pending_key_lifetime) {
        holder.value.reset(); // the key's bytes are wiped as it goes
        return std::nullopt;
    }
    return PeekedKey { SecretString(std::string(holder.value->key.view())), holder.value->gateway_url };
}

void clear_pending_key()
{
    auto& holder = pending_key();
    std::lock_guard lock(holder.mutex);
    holder.value.reset();
}

void note_key_stored(bool stored)
{
    if (!stored)
        return;
    auto& value = last_stored();
    std::lock_guard lock(value.mutex);
    value.at = signin_clock().now();
}

std::optional<SigninClock::Instant> last_key_stored_at()
{
    auto& value = last_stored();
    std::lock_guard lock(value.mutex);
    return value.at;
}

}
