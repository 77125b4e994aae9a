/*
 * Fetches the signed-in account and writes the agent's voice preferences. Both command bodies load
 * the stored credentials, build a client for the address in them, make their calls and wipe the
 * key before looking at the outcome. Preference writes are optimistic: put_voice_prefs reads the
 * document with its version, edits a copy and sends it back on the condition that the version
 * still holds.
 */
#include "signin/account.h"

#include "signin/credential_store.h"
#include "signin/handover.h"
#include "signin/signin_clock.h"

#include <algorithm>
#include <thread>

namespace ostley::signin {

namespace {

using namespace std::chrono_literals;

constexpr auto fresh_key_window = 30s;

bool is_lower_letter(char c)
{
    return c >= 'a' && c <= 'z';
}

bool is_letter_or_digit(char c)
{
    return is_lower_letter(c) || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A version that is missing, of another kind or above INT64_MAX reads as 0. The bound is checked
// before the cast, so a large unsigned number cannot turn negative.
std::int64_t prefs_version(json::Value const& document)
{
    auto const* version = document.find("version");
    if (!version)
        return 0;
    if (version->kind() == json::Kind::NegInt)
        return version->as_i64();
    if (version->kind() == json::Kind::PosInt && version->as_u64() <= std::uint64_t(INT64_MAX))
        return static_cast<std::int64_t>(version->as_u64());
    return 0;
}

}

// "en" and "en-US" pass; "EN", "en-" and "en-US-x" fail. The last one fails because only the first
// dash splits the text, and the region may not contain another.
bool is_voice_language(std::string_view text)
{
    auto dash = text.find('-');
    auto primary = text.substr(0, dash);
    if (primary.size() < 2 || primary.size() > 3 || !std::ranges::all_of(primary, is_lower_letter))
        return false;
    if (dash == std::string_view::npos)
        return true;
    auto region = text.substr(dash + 1);
    return region.size() >= 2 && region.size() <= 8 && std::ranges::all_of(region, is_letter_or_digit);
}

ApiResult<json::Value> put_voice_prefs(SigninApi const& api, std::string_view key, std::string_view style, std::string_view language)
{
    // Refused before any request is made, with an error shaped like a 422 answer of the server.
    if (!is_voice_language(language) || (style != "ste" && style != "raw"))
        return std::unexpected(ApiError { .kind = SigninErrorKind::Server, .status = 422, .message = {} });
    for (int attempt = 1;; ++attempt) {
        auto document = api.get_with_key("/me/prefs", key);
        if (!document)
            return std::unexpected(std::move(document.error()));
        auto version = prefs_version(*document);
        json::Value prefs = json::Value::object();
        // The PUT sends the whole preferences object, so the edit starts from what the server
        // holds; otherwise the other settings would be missing from it.
        if (auto const* held = document->find("prefs"); held && held->is_object())
            prefs = *held;
        json::Value* agent = prefs.find("agent");
        if (!agent || !agent->is_object())
            agent = &prefs.set("agent", json::Value::object());
        json::Value voice = json::Value::object();
        voice.set("language", language);
        voice.set("style", style);
        agent->set("voice", std::move(voice));
        auto answer = api.put_prefs(key, version, prefs);
        bool conflict = !answer && answer.error().kind == SigninErrorKind::Server && answer.error().status == 412;
        // Only a 412 leads to a second round, which reads the document again to get the new
        // version and content. A second 412 goes to the caller.
        if (!conflict || attempt == 2)
            return answer;
    }
}

std::string account_info_json(AccountInfo const& info)
{
    return json::to_compact(info);
}

Result<AccountInfo> account_fetch_body(KeyHandover& keys)
{
    auto credentials = load_gateway_credentials();
    if (!credentials)
        return fail("signin:no_key");
    auto stored_at = keys.last_key_stored_at();
    // A key stored 12 seconds ago allows retries, one stored 30 seconds ago does not. Without a
    // stored time there is a single try.
    bool retry = stored_at && signin_clock().now() - *stored_at < fresh_key_window;
    auto api = new_signin_api(credentials->url);
    auto info = fetch_account(api, credentials->key, retry, [](int seconds) { signin_clock().sleep_for(std::chrono::seconds(seconds)); });
    // fetch_account reads the key through a view, so the wipe has to follow it; placed before the
    // error check, it covers both outcomes.
    wipe_string(credentials->key);
    if (!info)
        return std::unexpected(std::move(info.error()));
    return std::move(*info);
}

Result<json::Value> voice_prefs_put_body(std::string_view style, std::string_view language)
{
    auto credentials = load_gateway_credentials();
    if (!credentials)
        return fail("signin:no_key");
    auto api = new_signin_api(credentials->url);
    auto answer = put_voice_prefs(api, credentials->key, style, language);
    wipe_string(credentials->key);
    // The status is dropped here: a refused language (422) and a repeated version conflict (412)
    // both read "signin:server".
    if (!answer)
        return fail(signin_error_text(answer.error().kind));
    return std::move(*answer);
}

}
