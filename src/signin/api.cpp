/*
 * Talks to the sign-in service over HTTP and turns each answer into a value or an ApiError. The
 * operations build a JSON body where they need one and pass it to send, which adds the headers and
 * limits and reports the raw outcome as a SentRequest. map_api_response then decides between
 * success and an error kind, and the two read helpers parse the body of a success. fetch_account
 * combines several of these calls, while locate_nestrelctl stands apart and only searches the file
 * system. A SigninApi holds just its base address and user agent, so its calls share no changing
 * state.
 */
#include "signin/api.h"

#include "json/reader.h"
#include "json/record.h"
#include "json/writer.h"
#include "platform/client_identity.h"
#include "platform/folder.h"
#include "platform/http.h"
#include "signin/device_identity.h"
#include "signin/text_rules.h"

#include <fmt/format.h>

#include <chrono>

namespace ostley::signin {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view client_id = "nestrel-ostley";
// Goes into each request as max_response_bytes: 10 * 1024 * 1024 is 10,485,760 bytes.
constexpr std::size_t max_body_bytes = 10 * 1024 * 1024;

ApiError error_of(SigninErrorKind kind, std::uint16_t status = 0)
{
    return ApiError { .kind = kind, .status = status, .message = {} };
}

// An unknown code gives nullopt rather than Server, so that map_api_response can still choose a
// kind by the HTTP status.
std::optional<SigninErrorKind> kind_of_code(std::string_view code)
{
    if (code == "slow_down")
        return SigninErrorKind::SlowDown;
    if (code == "access_denied")
        return SigninErrorKind::Denied;
    if (code == "expired_token")
        return SigninErrorKind::Expired;
    if (code == "invalid_grant")
        return SigninErrorKind::InvalidGrant;
    if (code == "not_a_device_key")
        return SigninErrorKind::NotADeviceKey;
    if (code == "authorization_pending")
        return SigninErrorKind::Pending;
    return std::nullopt;
}

// Two shapes are understood: {"error": "slow_down"} and {"detail": {"code": "slow_down"}}. A
// string under "error" wins when both are present; a body that is not JSON has no code.
std::optional<std::string> error_code_of(std::string_view body)
{
    auto parsed = json::parse(body);
    if (!parsed)
        return std::nullopt;
    if (auto const* error = parsed->find("error"); error && error->is_string())
        return error->as_string();
    if (auto const* detail = parsed->find("detail"))
        if (auto const* code = detail->find("code"); code && code->is_string())
            return code->as_string();
    return std::nullopt;
}

// A success whose body does not parse becomes a Server error with status 0, since no answer of 400
// or more decided it.
ApiResult<json::Value> read_json_response(SentRequest const& sent)
{
    auto body = map_api_response(sent);
    if (!body)
        return std::unexpected(std::move(body.error()));
    auto value = json::parse(*body);
    wipe_string(*body);
    if (!value)
        return std::unexpected(error_of(SigninErrorKind::Server));
    return std::move(*value);
}

template<typename T>
ApiResult<T> read_record_response(SentRequest& sent)
{
    // map_api_response returns a copy of the body, so there are two texts to wipe: sent.body, once
    // it has been read here, and the copy, once it has been parsed.
    auto body = map_api_response(sent);
    // The answer of a token request holds the new key: no copy of it outlives this function.
    wipe_string(sent.body);
    if (!body)
        return std::unexpected(std::move(body.error()));
    auto record = json::from_text<T>(*body);
    wipe_string(*body);
    if (!record)
        return std::unexpected(error_of(SigninErrorKind::Server));
    return std::move(*record);
}

}

std::string_view signin_error_code(SigninErrorKind kind)
{
    switch (kind) {
    case SigninErrorKind::Unavailable:
        return "unavailable";
    case SigninErrorKind::Denied:
        return "denied";
    case SigninErrorKind::Expired:
        return "expired";
    case SigninErrorKind::InvalidGrant:
        return "invalid_grant";
    case SigninErrorKind::Pending:
        return "pending";
    case SigninErrorKind::SlowDown:
        return "slow_down";
    case SigninErrorKind::RateLimited:
        return "rate_limited";
    case SigninErrorKind::Unauthorized:
        return "unauthorized";
    case SigninErrorKind::NotADeviceKey:
        return "not_a_device_key";
    case SigninErrorKind::Network:
        return "network";
    case SigninErrorKind::Server:
        return "server";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new kind is not handled.
    return "server";
}

std::string signin_error_text(SigninErrorKind kind)
{
    return fmt::format("signin:{}", signin_error_code(kind));
}

// Without a status nothing answered, which is a Network error. Below 400 the body is returned,
// provided it arrived whole and is text. From 400 up, a known code in the body takes precedence
// over the status, because it says more: a 400 with "authorization_pending" is Pending, and a 429
// with "slow_down" is SlowDown, not RateLimited.
ApiResult<std::string> map_api_response(SentRequest const& sent)
{
    if (!sent.status)
        return std::unexpected(ApiError { .kind = SigninErrorKind::Network, .status = 0, .message = sent.client_error });
    auto status = *sent.status;
    if (status < 400) {
        if (sent.body_error || !is_utf8_text(sent.body))
            return std::unexpected(
                ApiError { .kind = SigninErrorKind::Network, .status = 0, .message = sent.body_error.value_or("the body is not text") });
        return sent.body;
    }
    auto const status16 = static_cast<std::uint16_t>(status);
    // An error body that broke off or is not text counts as empty, leaving the status alone to
    // decide the kind.
    std::string_view body = sent.body_error || !is_utf8_text(sent.body) ? std::string_view {} : std::string_view(sent.body);
    auto code = error_code_of(body);
    if (code)
        if (auto kind = kind_of_code(*code))
            return std::unexpected(error_of(*kind, status16));
    // "rate_limited" is not among the codes of kind_of_code, so it is matched here and counts
    // under any error status. An absent code compares unequal.
    if (status == 429 || code == "rate_limited")
        return std::unexpected(error_of(SigninErrorKind::RateLimited, status16));
    if (status == 401)
        return std::unexpected(error_of(SigninErrorKind::Unauthorized, status16));
    if (status == 404)
        return std::unexpected(error_of(SigninErrorKind::Unavailable, status16));
    return std::unexpected(error_of(SigninErrorKind::Server, status16));
}

SigninApi::SigninApi(std::string_view base_url, std::string user_agent)
    : m_user_agent(std::move(user_agent))
{
    // The paths given to send begin with a slash, so a base ending in one or more slashes would
    // otherwise produce a doubled slash in the address.
    while (base_url.ends_with('/'))
        base_url.remove_suffix(1);
    m_base_url = std::string(base_url);
}

SigninApi new_signin_api(std::string_view base_url)
{
    return SigninApi(base_url, signin_user_agent(install_identity()));
}

// Makes one request without any retry. No key means no authorization header, and no body means no
// content type. Failures are not judged here: the caller passes the result to map_api_response or
// a read helper.
SentRequest SigninApi::send(std::string_view method, std::string_view path, std::optional<std::string_view> key,
    std::optional<json::Value> const& body, std::optional<std::string> if_match) const
{
    platform::http::Request request;
    request.method = std::string(method);
    request.url = m_base_url + std::string(path);
    request.headers.push_back({ std::string(platform::surface_header), std::string(platform::client_surface) });
    request.headers.push_back({ std::string(platform::session_header), platform::client_session_id() });
    request.headers.push_back({ "user-agent", m_user_agent });
    request.headers.push_back({ "accept", "application/json" });
    if (key)
        request.headers.push_back({ "authorization", fmt::format("Bearer {}", *key) });
    if (body) {
        request.headers.push_back({ "content-type", "application/json; charset=utf-8" });
        request.body = json::write_compact(*body);
    }
    if (if_match)
        request.headers.push_back({ "if-match", *if_match });
    request.timeout = 20s;
    request.connect_timeout = 20s;
    request.max_response_bytes = max_body_bytes;

    // The wipes below must wait for this call, which still needs the body and the header values.
    auto exchange = platform::http::send(request);
    // The request may carry a key, a code or a verifier: wiped before it is released.
    wipe_string(request.body);
    for (auto& header : request.headers)
        wipe_string(header.value);
    SentRequest sent;
    if (!exchange) {
        // The status stays empty, which is how map_api_response recognises that no answer came.
        sent.client_error = exchange.error().message;
        return sent;
    }
    sent.status = exchange->status;
    sent.body = std::move(exchange->body);
    // A status can arrive and the body still fail, so this error is kept beside the status instead
    // of replacing it.
    sent.body_error = std::move(exchange->body_error);
    return sent;
}

ApiResult<PushResp> SigninApi::push_signin_request(json::Value const& body) const
{
    auto sent = send("POST", "/auth/ostley/requests", std::nullopt, body);
    return read_record_response<PushResp>(sent);
}

// The outcome is ignored, so a caller cannot tell whether the request was deleted. The identifier
// is encoded because it becomes a path segment, where a slash would otherwise change the path.
void SigninApi::delete_signin_request(std::string_view request_id, std::string_view state) const
{
    json::Value body = json::Value::object();
    body.set("state", state);
    (void)send("DELETE", "/auth/ostley/requests/" + form_urlencode(request_id), std::nullopt, body);
}

ApiResult<Token> SigninApi::exchange_code(std::string_view code, std::string_view code_verifier, std::string_view redirect_uri) const
{
    json::Value body = json::Value::object();
    body.set("grant_type", "authorization_code");
    body.set("client_id", client_id);
    body.set("code", code);
    body.set("code_verifier", code_verifier);
    body.set("redirect_uri", redirect_uri);
    auto sent = send("POST", "/auth/token", std::nullopt, body);
    // find cannot return null for these two members, as both were set above.
    wipe_string(body.find("code")->as_string());
    wipe_string(body.find("code_verifier")->as_string());
    return read_record_response<Token>(sent);
}

ApiResult<DeviceCode> SigninApi::request_device_code(json::Value const& device) const
{
    json::Value body = json::Value::object();
    body.set("client_id", client_id);
    body.set("device", device);
    auto sent = send("POST", "/auth/device/code", std::nullopt, body);
    return read_record_response<DeviceCode>(sent);
}

// One call is one poll. While the user has not yet approved, "authorization_pending" comes back as
// the error Pending, and "slow_down" as SlowDown; repeating and pacing the calls is left to the
// caller.
ApiResult<Token> SigninApi::request_device_token(std::string_view device_code) const
{
    json::Value body = json::Value::object();
    body.set("grant_type", "urn:ietf:params:oauth:grant-type:device_code");
    body.set("client_id", client_id);
    body.set("device_code", device_code);
    auto sent = send("POST", "/auth/token", std::nullopt, body);
    return read_record_response<Token>(sent);
}

ApiResult<Capabilities> SigninApi::fetch_capabilities() const
{
    auto sent = send("GET", "/auth/capabilities", std::nullopt, std::nullopt);
    // A server that answered without capabilities offers no browser sign-in; one that could not
    // be reached is said to be so, so the page can tell the two apart.
    if (!sent.status)
        return std::unexpected(ApiError { .kind = SigninErrorKind::Network, .status = 0, .message = sent.client_error });
    // From here on a status exists, so every failure, be it a 404, a 500 or a body that does not
    // parse, gives default Capabilities instead of an error.
    auto capabilities = read_record_response<Capabilities>(sent);
    return capabilities ? std::move(*capabilities) : Capabilities {};
}

ApiResult<json::Value> SigninApi::get_with_key(std::string_view path, std::string_view key) const
{
    return read_json_response(send("GET", path, key, std::nullopt));
}

ApiResult<json::Value> SigninApi::put_prefs(std::string_view key, std::int64_t version, json::Value const& prefs) const
{
    json::Value body = json::Value::object();
    body.set("prefs", prefs);
    // The version travels as a quoted entity tag, so version 7 sends If-Match: "7". A 412 answer
    // means the stored version differs, and put_voice_prefs looks for exactly that status.
    return read_json_response(send("PUT", "/me/prefs", key, body, fmt::format("\"{}\"", version)));
}

// Returns the body as text without parsing it, so an answer that is not JSON still counts as a
// success.
ApiResult<std::string> SigninApi::revoke_device_key(std::string_view key) const
{
    return map_api_response(send("DELETE", "/me/devices/current", key, std::nullopt));
}

std::string form_urlencode(std::string_view text)
{
    std::string out;
    // The bytes are taken as unsigned so that those from 0x80 up format as two hex digits. "a b/é"
    // in UTF-8 becomes "a+b%2F%C3%A9".
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' || c == '.' || c == '_';
        if (plain)
            out += static_cast<char>(c);
        else if (c == ' ')
            out += '+';
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

// Only "/me" decides success; the two later requests fall back to null values on their own
// failures. The wait is passed in as a function, so this code does not sleep by itself.
Result<AccountInfo> fetch_account(SigninApi const& api, std::string_view key, bool retry, std::function<void(int seconds)> const& wait)
{
    std::vector<int> waits;
    if (retry)
        waits = { 2, 5, 10 };
    std::size_t next_wait = 0;
    ApiResult<json::Value> me = api.get_with_key("/me", key);
    // Only Unauthorized is tried again; any other error ends the loop at once. With retry set
    // there are at most four requests and 17 seconds of waiting: answers of 401, 401 and 200 wait
    // 2 and then 5 seconds. Without it the list is empty and the first answer stands.
    while (!me && me.error().kind == SigninErrorKind::Unauthorized && next_wait < waits.size()) {
        wait(waits[next_wait++]);
        me = api.get_with_key("/me", key);
    }
    if (!me)
        return fail(signin_error_text(me.error().kind));
    AccountInfo info;
    info.me = std::move(*me);
    auto org_settings = api.get_with_key("/me/org-settings", key);
    info.org_settings = org_settings ? std::move(*org_settings) : json::Value();
    auto prefs = api.get_with_key("/me/prefs", key);
    info.prefs = prefs ? std::move(*prefs) : json::Value();
    return info;
}

std::optional<std::filesystem::path> locate_nestrelctl(
    std::optional<std::string_view> search_path, std::optional<std::filesystem::path> const& home)
{
    if (search_path) {
        std::string_view rest = *search_path;
        for (;;) {
            // Without a further colon, find gives npos and substr takes the whole remainder, so
            // the last entry is tried before the loop ends. In "/a::/b" the empty middle entry is
            // skipped, and /a/nestrelctl is tried before /b/nestrelctl.
            auto colon = rest.find(':');
            auto entry = rest.substr(0, colon);
            if (!entry.empty()) {
                auto candidate = std::filesystem::path(entry) / "nestrelctl";
                if (platform::is_file(candidate))
                    return candidate;
            }
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    // Reached when there is no search path or none of its entries holds the file, so the search
    // path takes precedence over the home folder.
    if (home) {
        auto candidate = *home / ".local/bin/nestrelctl";
        if (platform::is_file(candidate))
            return candidate;
    }
    return std::nullopt;
}

}
