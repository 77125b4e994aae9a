#pragma once

// Who is signed in, and the agent's voice preferences on the service.

#include "base/result.h"
#include "json/record.h"
#include "json/value.h"
#include "signin/api.h"

#include <string>
#include <string_view>

namespace ostley::signin {

class KeyHandover;

// A primary part of 2 or 3 lower-case letters, optionally "-" and 2 to 8 ASCII letters or digits.
bool is_voice_language(std::string_view text);

// Reads the preferences, sets agent.voice and writes them back with the version read; one more
// round when the version no longer matched.
ApiResult<json::Value> put_voice_prefs(SigninApi const& api, std::string_view key, std::string_view style, std::string_view language);

std::string account_info_json(AccountInfo const& info);

// The command bodies; the answers are JSON text.
Result<AccountInfo> account_fetch_body(KeyHandover& keys);
Result<json::Value> voice_prefs_put_body(std::string_view style, std::string_view language);

}

namespace ostley::json {

template<>
struct Describe<signin::AccountInfo> {
    using R = signin::AccountInfo;
    static constexpr std::string_view name = "AccountInfo";
    static constexpr auto fields = std::tuple {
        field("me", &R::me),
        field("org_settings", &R::org_settings),
        field("prefs", &R::prefs),
    };
};

}
