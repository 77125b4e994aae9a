#pragma once

// The program's client of the sign-in service: one request per operation, the identity headers, a
// 20-second limit, no redirects, and every failure turned into one SigninErrorKind, which the
// commands show as "signin:<code>".

#include "json/value.h"
#include "signin/credential_store.h"
#include "signin/signin_records.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::signin {

enum class SigninErrorKind : std::uint8_t {
    Unavailable,
    Denied,
    Expired,
    InvalidGrant,
    Pending,
    SlowDown,
    RateLimited,
    Unauthorized,
    NotADeviceKey,
    Network,
    Server,
};

std::string_view signin_error_code(SigninErrorKind kind);

struct ApiError {
    SigninErrorKind kind { SigninErrorKind::Server };
    std::uint16_t status { 0 }; // the HTTP status when an answer of 400 or more decided the kind
    std::string message;        // the HTTP client's message for Network; never shown
};

template<typename T>
using ApiResult = std::expected<T, ApiError>;

// "signin:<code>"
std::string signin_error_text(SigninErrorKind kind);

// The outcome of one sent request: a response, or the HTTP client's failure.
struct SentRequest {
    std::optional<long> status;
    std::string body;
    std::optional<std::string> body_error;
    std::string client_error;
};

ApiResult<std::string> map_api_response(SentRequest const& sent);

struct AccountInfo {
    json::Value me;
    json::Value org_settings;
    json::Value prefs;
};

class SigninApi {
public:
    SigninApi(std::string_view base_url, std::string user_agent);

    std::string const& base_url() const { return m_base_url; }
    std::string const& user_agent() const { return m_user_agent; }

    ApiResult<PushResp> push_signin_request(json::Value const& body) const;
    void delete_signin_request(std::string_view request_id, std::string_view state) const;
    ApiResult<Token> exchange_code(std::string_view code, std::string_view code_verifier, std::string_view redirect_uri) const;
    ApiResult<DeviceCode> request_device_code(json::Value const& device) const;
    ApiResult<Token> request_device_token(std::string_view device_code) const;
    // The server's sign-in capabilities; none when it answered without them; a Network error when
    // nothing answered.
    ApiResult<Capabilities> fetch_capabilities() const;
    ApiResult<json::Value> get_with_key(std::string_view path, std::string_view key) const;
    ApiResult<json::Value> put_prefs(std::string_view key, std::int64_t version, json::Value const& prefs) const;
    ApiResult<std::string> revoke_device_key(std::string_view key) const;

private:
    SentRequest send(std::string_view method, std::string_view path, std::optional<std::string_view> key,
        std::optional<json::Value> const& body, std::optional<std::string> if_match = {}) const;

    std::string m_base_url;
    std::string m_user_agent;
};

// A client for `base_url` with the user agent of this installation.
SigninApi new_signin_api(std::string_view base_url);

// The application/x-www-form-urlencoded byte serializer, as used for a path segment.
std::string form_urlencode(std::string_view text);

// "/me" with the key; when `retry` is set an unauthorized answer is tried again after 2, 5 and 10
// seconds. Organisation settings and preferences that cannot be had read as null.
Result<AccountInfo> fetch_account(SigninApi const& api, std::string_view key, bool retry, std::function<void(int seconds)> const& wait);

// The maker's command-line tool: the first search-path entry holding a file of that name, else
// <home>/.local/bin/nestrelctl.
std::optional<std::filesystem::path> locate_nestrelctl(
    std::optional<std::string_view> search_path, std::optional<std::filesystem::path> const& home);

}
