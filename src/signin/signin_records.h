#pragma once

// The sign-in conversation: the answers read from the sign-in service and the results the sign-in
// commands hand to the page. The access token stays in the back end: no result record has a field
// for it, and it lives in a string that is wiped when released.

#include "json/record.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::signin {

// A text whose bytes are overwritten with zeros when it is released or replaced. It can be moved but
// not copied, so the secret has one owner.
class SecretString {
public:
    SecretString() = default;
    explicit SecretString(std::string&& text);
    SecretString(SecretString&& other) noexcept;
    SecretString& operator=(SecretString&& other) noexcept;
    SecretString(SecretString const&) = delete;
    SecretString& operator=(SecretString const&) = delete;
    ~SecretString();

    std::string_view view() const { return m_text; }
    bool empty() const { return m_text.empty(); }

private:
    void wipe() noexcept;

    std::string m_text;
};

// Overwrites every byte a string holds, spare capacity included, and empties it.
void wipe_string(std::string& text) noexcept;

// The answer when a browser sign-in is started.
struct PushResp {
    std::string request_id;
    std::string authorize_url;
    std::string match_code;
    std::uint64_t expires_in { 0 };
};

// The answer when a device-code sign-in is started. Unlike the device grant's usual form, all six
// members are required.
struct DeviceCode {
    std::string device_code;
    std::string user_code;
    std::string verification_uri;
    std::string verification_uri_complete;
    std::uint64_t expires_in { 0 };
    std::uint64_t interval { 0 };
};

// The token endpoint's answer, for the authorization-code exchange and the device-code poll alike.
struct Token {
    SecretString access_token;
    std::string api_key_prefix;
    std::string device_id;
    std::string gateway_url; // a missing key reads as empty; null is refused
    json::Value account; // passed on unread; null is accepted
    json::Value org;
};

// The answer to the capabilities request, written back to the page unchanged.
struct Capabilities {
    bool sign_in { false };
    std::vector<std::string> flows; // a missing key reads as empty; null is refused
    std::string web_url;
};

struct SigninStartResult {
    std::string request_id;
    std::string authorize_url;
    std::string match_code;
    std::uint64_t expires_in { 0 };
};

struct DeviceStartResult {
    std::string user_code;
    std::string verification_uri;
    std::string verification_uri_complete;
    std::uint64_t expires_in { 0 };
};

struct SigninResult {
    json::Value account;
    json::Value org;
    std::string api_key_prefix;
    std::string device_id;
    std::string gateway_url;
};

// Compact results of the sign-in commands.
std::string signin_start_json(SigninStartResult const& result);
std::string device_start_json(DeviceStartResult const& result);
std::string signin_result_json(SigninResult const& result);

}

namespace ostley::json {

// Read only: the token is never written anywhere by the records engine.
template<>
struct Codec<signin::SecretString> {
    static ReadResult<signin::SecretString> read(Value const& v, ReadContext const& ctx)
    {
        auto text = Codec<std::string>::read(v, ctx);
        if (!text)
            return std::unexpected(std::move(text.error()));
        return signin::SecretString(std::move(*text));
    }
};

template<>
struct Describe<signin::PushResp> {
    using R = signin::PushResp;
    static constexpr std::string_view name = "PushResp";
    static constexpr auto fields = std::tuple {
        field("request_id", &R::request_id),
        field("authorize_url", &R::authorize_url),
        field("match_code", &R::match_code),
        field("expires_in", &R::expires_in),
    };
};

template<>
struct Describe<signin::DeviceCode> {
    using R = signin::DeviceCode;
    static constexpr std::string_view name = "DeviceCode";
    static constexpr auto fields = std::tuple {
        field("device_code", &R::device_code),
        field("user_code", &R::user_code),
        field("verification_uri", &R::verification_uri),
        field("verification_uri_complete", &R::verification_uri_complete),
        field("expires_in", &R::expires_in),
        field("interval", &R::interval),
    };
};

template<>
struct Describe<signin::Token> {
    using R = signin::Token;
    static constexpr std::string_view name = "Token";
    static constexpr auto fields = std::tuple {
        field("access_token", &R::access_token),
        field("api_key_prefix", &R::api_key_prefix),
        field("device_id", &R::device_id),
        field("gateway_url", &R::gateway_url, { .missing = Missing::Default }),
        field("account", &R::account),
        field("org", &R::org),
    };
};

template<>
struct Describe<signin::Capabilities> {
    using R = signin::Capabilities;
    static constexpr std::string_view name = "Capabilities";
    static constexpr auto fields = std::tuple {
        field("sign_in", &R::sign_in),
        field("flows", &R::flows, { .missing = Missing::Default }),
        field("web_url", &R::web_url, { .missing = Missing::Default }),
    };
};

template<>
struct Describe<signin::SigninStartResult> {
    using R = signin::SigninStartResult;
    static constexpr std::string_view name = "SigninStartResult";
    static constexpr auto fields = std::tuple {
        field("request_id", &R::request_id),
        field("authorize_url", &R::authorize_url),
        field("match_code", &R::match_code),
        field("expires_in", &R::expires_in),
    };
};

template<>
struct Describe<signin::DeviceStartResult> {
    using R = signin::DeviceStartResult;
    static constexpr std::string_view name = "DeviceStartResult";
    static constexpr auto fields = std::tuple {
        field("user_code", &R::user_code),
        field("verification_uri", &R::verification_uri),
        field("verification_uri_complete", &R::verification_uri_complete),
        field("expires_in", &R::expires_in),
    };
};

template<>
struct Describe<signin::SigninResult> {
    using R = signin::SigninResult;
    static constexpr std::string_view name = "SigninResult";
    static constexpr auto fields = std::tuple {
        field("account", &R::account),
        field("org", &R::org),
        field("api_key_prefix", &R::api_key_prefix),
        field("device_id", &R::device_id),
        field("gateway_url", &R::gateway_url),
    };
};

}
