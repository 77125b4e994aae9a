#pragma once

// The updater's check: the release record fetched from the configured endpoint, with this
// platform's target, the processor's architecture and the running version filled in, and compared
// with the running version. A record of the running version or an older one offers nothing.
//
// The record is one JSON object: `version` (text), `url` (the release archive, HTTPS), `signature`
// (the archive's minisign signature file, as its text or in base64), and optionally `size` (the
// archive's bytes), `notes`, `pub_date`, `min_supported` and `floor_reason`; the page is given it
// whole.

#include "base/result.h"
#include "json/value.h"
#include "shell/update_settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::shell {

inline constexpr std::string_view update_target = "linux";
// The processor architecture as the release record's query names it ("x86_64", "aarch64").
std::string_view update_arch();

struct ReleaseRecord {
    std::string version;
    std::string url;
    std::string signature;
    std::optional<std::uint64_t> size;
    json::Value raw;
};

// The endpoint with its three placeholders filled (each value percent-encoded).
std::string release_record_url(std::string_view endpoint, std::string_view current_version);

// HTTPS, or plain HTTP to the loopback interface (the tests' stand-ins); anything else is refused
// in words naming `what`.
Result<void> check_update_address(std::string_view url, std::string_view what);

// The newer release, nothing when the record offers none, or why the check failed.
Result<std::optional<ReleaseRecord>> fetch_newer_release(UpdaterSettings const& settings, std::string_view current_version);

// What the page is answered for an offer: `version`, `currentVersion`, `date`, `body` and `rawJson`.
json::Value offer_answer(ReleaseRecord const& release, std::string_view current_version);

}
