#pragma once

// Settings of the build that name the maker's service. The page's key field, the redaction of
// secrets in transcripts and the key checks here all use the same key prefix.

#include <string_view>

namespace ostley::signin {

// The first four characters of every service key: three lower-case letters and an underscore.
inline constexpr std::string_view service_key_prefix = "vmr_";

// The gateway address used when nothing names another one.
inline constexpr std::string_view default_gateway_url = "https://gateway.vemra.dev";

// The application identifier: the service name of every credential-store entry.
inline constexpr std::string_view credential_service = "ai.nestrel.ostley";

}
