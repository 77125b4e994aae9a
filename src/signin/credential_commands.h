#pragma once

// The commands that manage the service credentials without a browser sign-in, and the reader of the
// maker's command-line tool's configuration file.

#include "base/result.h"
#include "json/record.h"
#include "signin/credential_store.h"

#include <optional>
#include <string>
#include <string_view>

namespace ostley::signin {

// What is stored, as the page shows it. Written as the array [stored, key_preview, url].
struct CredentialStatus {
    bool stored { false };
    std::string key_preview; // the key's beginning followed by "…", never the whole key
    std::string url;
};

// A refused address when a key is saved or imported.
inline constexpr std::string_view bad_gateway_url_text
    = "that gateway URL can't be used: it must be an https:// address (http:// only for this computer) with nothing after the host and port";

std::string key_preview(std::string_view key);
CredentialStatus credentials_status_body(Result<GatewayCredentials> const& loaded);
std::string credential_status_json(CredentialStatus const& status);

// The value of `export NAME=value` in a shell-assignments text; nothing when no line sets it.
std::optional<std::string> read_config_value(std::string_view text, std::string_view name);

Result<void> save_credentials_body(std::string_view key, std::string_view url);
Result<CredentialStatus> load_nestrelctl_config();

}

namespace ostley::json {

template<>
struct Codec<signin::CredentialStatus> {
    static void write(signin::CredentialStatus const& v, Writer& w)
    {
        w.begin_array();
        w.boolean(v.stored);
        w.string(v.key_preview);
        w.string(v.url);
        w.end_array();
    }
};

}
