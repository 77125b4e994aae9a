#pragma once

// The random values of a browser sign-in (PKCE with S256) and the random install id.

#include "base/result.h"

#include <string>
#include <string_view>

namespace ostley::signin {

struct PkceValues {
    std::string verifier;  // 43 characters: base64url of 32 random bytes
    std::string challenge; // 43 characters: base64url of the verifier's SHA-256
    std::string state;     // 22 characters: base64url of 16 further random bytes
};

// Base64url without padding.
std::string base64url_encode(std::string_view bytes);

// Fails with "OS random source unavailable: …" when the system's random source fails.
Result<PkceValues> make_pkce();

// 43 to 128 bytes, each an ASCII letter, digit, '-', '.', '_' or '~'.
bool is_pkce_verifier(std::string_view text);

}
