/*
 * Makes the random values of a browser sign-in and checks the form of a verifier. If either random
 * draw fails, make_pkce returns the error and no partly filled values.
 */
#include "signin/pkce.h"

#include "platform/crypto.h"
#include "signin/signin_records.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace ostley::signin {

namespace {

Result<std::string> draw_random(std::size_t count)
{
    auto bytes = platform::random_bytes(count);
    if (!bytes)
        return fail(fmt::format("OS random source unavailable: {}", bytes.error().message));
    return std::move(*bytes);
}

}

std::string base64url_encode(std::string_view bytes)
{
    // Standard base64 turned into the URL alphabet, without padding: 32 bytes give 44 characters,
    // 43 once the "=" is gone, the shortest length is_pkce_verifier accepts.
    std::string text = platform::base64_encode(bytes);
    while (text.ends_with('='))
        text.pop_back();
    std::ranges::replace(text, '+', '-');
    std::ranges::replace(text, '/', '_');
    return text;
}

Result<PkceValues> make_pkce()
{
    PkceValues values;
    auto verifier_bytes = TRY(draw_random(32));
    values.verifier = base64url_encode(verifier_bytes);
    wipe_string(verifier_bytes);
    // The hash is taken over the encoded verifier text, not the raw random bytes, as the S256
    // method requires.
    auto digest = platform::sha256(values.verifier);
    values.challenge = base64url_encode(std::string_view(reinterpret_cast<char const*>(digest.data()), digest.size()));
    auto state_bytes = TRY(draw_random(16));
    values.state = base64url_encode(state_bytes);
    return values;
}

bool is_pkce_verifier(std::string_view text)
{
    if (text.size() < 43 || text.size() > 128)
        return false;
    return std::ranges::all_of(text, [](char c) {
        bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        return alnum || c == '-' || c == '.' || c == '_' || c == '~';
    });
}

}
