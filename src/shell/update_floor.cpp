/*
 * Decides whether the running version is below the lowest one still supported. The floor comes
 * from a signed manifest fetched over HTTP and is cached in floor.json together with the time of
 * the check. check_version_floor_at uses a recent cache as it stands; otherwise it fetches,
 * verifies, raises the floor if the manifest asks for more, and writes the cache. A failed fetch
 * or signature falls back to the last known floor, or to no_floor, so being offline does not
 * produce an error.
 */
#include "shell/update_floor.h"

#include "platform/atomic_write.h"
#include "base/clock.h"
#include "json/json.h"
#include "platform/crypto.h"
#include "platform/http.h"
#include "platform/known_folders.h"
#include "platform/client_identity.h"
#include "platform/read_file.h"
#include "shell/floor_records.h"
#include "base/unicode_text.h"
#include "shell/version_service.h"

#include <chrono>
#include <filesystem>
#include <limits>
#include <vector>

namespace ostley::shell {

namespace {

    // No version compares below this, so it blocks nothing.
    constexpr std::string_view no_floor = "0.0.0";
    constexpr std::uint64_t cache_seconds = 3600;
    constexpr auto request_deadline = std::chrono::seconds(5);
    constexpr std::size_t body_limit = 10 * 1024 * 1024;

    // Splits at the dots and reads the digits of each part, skipping other characters: "v1.2.x"
    // gives 1, 2 and 0. Empty text gives a single 0.
    std::vector<std::uint64_t> version_parts(std::string_view text)
    {
        std::vector<std::uint64_t> parts;
        std::size_t start = 0;
        for (;;) {
            auto end = text.find('.', start);
            auto part = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
            std::uint64_t value = 0;
            bool overflow = false;
            for (char c : part) {
                if (c < '0' || c > '9')
                    continue;
                auto digit = std::uint64_t(c - '0');
                // Tested before multiplying, so `value` cannot wrap. A part too large for 64 bits
                // counts as 0.
                if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                    overflow = true;
                else
                    value = value * 10 + digit;
            }
            parts.push_back(overflow ? 0 : value);
            if (end == std::string_view::npos)
                return parts;
            start = end + 1;
        }
    }

    bool printable_ascii(std::string_view text)
    {
        // Bytes from 0x80 up fail whether char is signed or not: they are either negative or above
        // 0x7e.
        return std::ranges::all_of(text, [](char c) { return c >= 0x20 && c <= 0x7e; });
    }

    std::string min_supported(json::Value const& manifest)
    {
        auto const* value = manifest.find("min_supported");
        // A missing, empty or non-text member means no floor.
        if (!value || !value->is_string() || value->as_string().empty())
            return std::string(no_floor);
        return value->as_string();
    }

    // An unreadable or malformed file counts as no cache, which leads to a new fetch.
    std::optional<FloorCache> read_floor_cache(std::filesystem::path const& file)
    {
        auto text = platform::read_whole_file(file);
        if (!text || !is_valid_utf8(*text))
            return std::nullopt;
        auto cache = json::from_text<FloorCache>(*text);
        if (!cache)
            return std::nullopt;
        return *cache;
    }

    void write_floor_cache(std::filesystem::path const& folder, FloorCache const& cache)
    {
        // write_atomic makes the folder when it is missing; a cache that cannot be written is only
        // asked for again next time.
        (void)write_atomic(folder / "floor.json", json::to_compact(cache));
    }

}

// True only when `a` is strictly older. Parts compare as numbers, so 1.9 is below 1.10, and the
// shorter list is padded with zeros, so 1.2 and 1.2.0 are equal.
bool compare_versions(std::string_view a, std::string_view b)
{
    auto left = version_parts(a);
    auto right = version_parts(b);
    auto length = std::max(left.size(), right.size());
    left.resize(length, 0);
    right.resize(length, 0);
    for (std::size_t i = 0; i < length; ++i) {
        if (left[i] != right[i])
            return left[i] < right[i];
    }
    return false;
}

// Rebuilds the exact bytes the signature covers: members in key order, no spaces, only the quote
// and the backslash escaped. Members tool=ostley and channel=stable give
// {"channel":"stable","tool":"ostley"}. A change to a single byte of this form makes valid
// signatures fail.
std::optional<std::string> canonical_manifest_bytes(json::Value const& manifest)
{
    if (!manifest.is_object())
        return std::nullopt;
    auto escaped = [](std::string_view text) {
        std::string out = "\"";
        for (char c : text) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        return out + "\"";
    };
    std::string out = "{";
    for (auto const& member : manifest.as_object()) { // a generic value keeps its keys in ascending byte order
        // Other value types, control characters and non-ASCII text could be written in more than
        // one way, so a manifest that has them gets no canonical form and fails verification.
        if (!printable_ascii(member.key) || !member.value.is_string() || !printable_ascii(member.value.as_string()))
            return std::nullopt;
        // The opening brace alone has size 1, so the comma is left out before the first member
        // only.
        if (out.size() > 1)
            out += ',';
        out += escaped(member.key) + ":" + escaped(member.value.as_string());
    }
    return out + "}";
}

bool verify_manifest_signature(json::Value const& manifest, std::string_view signature, std::string_view public_key)
{
    auto signature_bytes = platform::base64_decode(signature);
    auto key_bytes = platform::base64_decode(public_key);
    if (!signature_bytes || !key_bytes)
        return false;
    auto canonical = canonical_manifest_bytes(manifest);
    if (!canonical)
        return false;
    return platform::verify_ed25519(*key_bytes, *canonical, *signature_bytes);
}

std::optional<json::Value> fetch_version_manifest()
{
    auto service = version_service();
    platform::http::Request request {
        .method = "GET",
        .url = service.origin + "/v1/version?tool=ostley&channel=stable",
        .headers = { { std::string(platform::surface_header), std::string(platform::client_surface) },
            { std::string(platform::session_header), platform::client_session_id() } },
        .timeout = request_deadline,
        .connect_timeout = request_deadline,
        .max_response_bytes = body_limit,
    };
    auto response = platform::http::send(request);
    // Each kind of failure ends in the same empty result, so callers cannot tell an unreachable
    // service from a bad answer.
    if (!response || response->status >= 400 || response->body_error || !is_valid_utf8(response->body))
        return std::nullopt;
    auto answer = json::parse(response->body);
    if (!answer || !answer->is_object())
        return std::nullopt;
    auto const* manifest = answer->find("manifest");
    if (!manifest || !manifest->is_object())
        return std::nullopt;
    auto const* tool = manifest->find("tool");
    // The signature shows who signed the manifest, not which program it is for, so the tool name
    // is compared as well.
    if (!tool || !tool->is_string() || tool->as_string() != "ostley")
        return std::nullopt;
    auto const* sig = answer->find("sig");
    if (!sig || !sig->is_string())
        return std::nullopt;
    // The signature covers only the manifest, so nothing else from the answer is returned.
    if (!verify_manifest_signature(*manifest, sig->as_string(), service.public_key))
        return std::nullopt;
    return *manifest;
}

VersionFloorResult check_version_floor_at(std::string_view current, std::uint64_t now)
{
    std::string floor;
    auto folder = platform::ostley_home();
    if (!folder) {
        // Nothing to read or write: the service's word alone.
        auto manifest = fetch_version_manifest();
        floor = manifest ? min_supported(*manifest) : std::string(no_floor);
    } else {
        auto cache = read_floor_cache(*folder / "floor.json");
        // A check time in the future, after the clock was set back, counts as age 0 instead of
        // wrapping to a huge age. Checked at 1000, the cache still serves at 4599 and is refreshed
        // at 4600.
        if (cache && (cache->last_check > now ? 0 : now - cache->last_check) < cache_seconds) {
            floor = cache->floor;
        } else {
            std::string base = cache ? cache->floor : std::string(no_floor);
            // This stays the answer when the fetch fails. The cache is not written then, so the
            // next call asks again instead of waiting out the hour.
            floor = base;
            if (auto manifest = fetch_version_manifest()) {
                // The stored floor only rises; a tie keeps the stored text.
                auto fetched = min_supported(*manifest);
                // With 1.4.0 stored and 1.3.0 fetched the floor stays 1.4.0. The cache is written
                // below even so, to renew its check time.
                if (compare_versions(base, fetched))
                    floor = fetched;
                write_floor_cache(*folder, { .last_check = now, .floor = floor });
            }
        }
    }
    // The second value is true when `current` is below the floor; a version equal to it passes.
    return { floor, compare_versions(current, floor) };
}

VersionFloorResult check_version_floor(std::string_view current)
{
    return check_version_floor_at(current, unix_seconds_now());
}

// With a stale cache this waits for the HTTP request, so it can take as long as request_deadline
// allows.
VersionFloorResult ostley_version_floor(platform::WebviewShell& app)
{
    return check_version_floor(app.version());
}

}
