/*
 * Asks the configured endpoint whether a newer release exists and shapes the answer for the page.
 * fetch_newer_release fills in the address, checks it, sends the request and compares versions; it
 * tells "no offer" (an empty optional) apart from "the check failed" (an error with a sentence to
 * show). The record is kept whole next to the parsed members, because offer_answer reads the date
 * and notes from it and passes it on.
 */
#include "shell/update_check.h"

#include "base/unicode_text.h"
#include "json/reader.h"
#include "platform/http.h"
#include "shell/update_floor.h"

#include <fmt/format.h>

#include <chrono>

namespace ostley::shell {

namespace {

    constexpr std::size_t record_limit = 1024 * 1024;
    constexpr auto record_deadline = std::chrono::seconds(20);

    // Letters, digits and "-._~" stay and other bytes become two hex digits, so "1.2.0+b" gives
    // "1.2.0%2Bb". Taking the bytes as unsigned keeps those above 0x7F at two digits.
    std::string percent_encoded(std::string_view text)
    {
        std::string out;
        for (unsigned char c : text) {
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~')
                out += char(c);
            else
                out += fmt::format("%{:02X}", c);
        }
        return out;
    }

    void replace_all(std::string& text, std::string_view from, std::string_view to)
    {
        // The search resumes after the inserted text, so a replacement that contains `from` is not
        // replaced again. `from` must not be empty, or the loop would not end.
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }

    std::optional<std::string> text_member(json::Value const& record, std::string_view key)
    {
        auto const* value = record.find(key);
        // A member of another type is treated like a missing one.
        if (!value || !value->is_string())
            return std::nullopt;
        return value->as_string();
    }

}

// Chosen when the program is built, so an i686 build reports "i686" on a 64-bit machine too.
std::string_view update_arch()
{
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i686";
#elif defined(__arm__)
    return "armv7";
#elif defined(__riscv)
    return "riscv64";
#else
    return "unknown";
#endif
}

std::string release_record_url(std::string_view endpoint, std::string_view current_version)
{
    std::string url(endpoint);
    // Encoded values hold no braces, so a later replacement cannot match inside a value put in
    // earlier.
    replace_all(url, "{{target}}", percent_encoded(update_target));
    replace_all(url, "{{arch}}", percent_encoded(update_arch()));
    replace_all(url, "{{current_version}}", percent_encoded(current_version));
    return url;
}

Result<void> check_update_address(std::string_view url, std::string_view what)
{
    // The scheme has to be in lower case, and something has to follow its 8 characters.
    if (url.starts_with("https://") && url.size() > 8)
        return {};
    constexpr std::string_view http = "http://";
    if (url.starts_with(http)) {
        auto rest = url.substr(http.size());
        // The authority ends at the first "/", "?" or "#": "localhost:8080/x" gives
        // "localhost:8080", and the host is then "localhost". A bracketed IPv6 host contains
        // colons, so it is cut after the "]" instead; without a "]", npos + 1 wraps to 0 and the
        // empty host is refused.
        auto authority = rest.substr(0, rest.find_first_of("/?#"));
        auto host = authority;
        if (host.starts_with('['))
            host = host.substr(0, host.find(']') + 1);
        else
            host = host.substr(0, host.find(':'));
        // After the host only a port may follow, so "[::1]x" fails. An "@" is refused because the
        // text before it is user information and not the host, as in "localhost:1@other".
        bool port_only_after = authority.size() == host.size() || authority[host.size()] == ':';
        if (authority.find('@') == std::string_view::npos && port_only_after
            && (host == "127.0.0.1" || host == "localhost" || host == "[::1]"))
            return {};
    }
    return fail(fmt::format("The {} is not an HTTPS address, so the updater does not use it.", what));
}

Result<std::optional<ReleaseRecord>> fetch_newer_release(UpdaterSettings const& settings, std::string_view current_version)
{
    auto url = release_record_url(settings.endpoint, current_version);
    // Checked after the placeholders are filled, so the address tested is the one requested.
    TRY(check_update_address(url, "update service's address"));
    platform::http::Request request {
        .method = "GET",
        .url = url,
        .headers = { { "Accept", "application/json" } },
        .timeout = record_deadline,
        .connect_timeout = record_deadline,
        .max_response_bytes = record_limit,
    };
    auto response = platform::http::send(request);
    if (!response)
        return fail(fmt::format("The update service could not be reached: {}.", response.error().message));
    // Status 204 is the service's way to say there is no update, so it is not an error.
    if (response->status == 204)
        return std::nullopt;
    if (response->status != 200)
        return fail(fmt::format("The update service answered with status {}.", response->status));
    if (response->body_error)
        return fail(fmt::format("The update service's release record could not be read: {}.", *response->body_error));
    if (!is_valid_utf8(response->body))
        return fail("The update service's release record is not UTF-8 text.");
    auto raw = json::parse(response->body);
    if (!raw || !raw->is_object())
        return fail("The update service's release record is not a JSON object.");
    auto version = text_member(*raw, "version");
    if (!version || version->empty())
        return fail("The update service's release record names no version.");
    // True only when the running version is older, so an equal or older release ends here, before
    // its other members are read.
    if (!compare_versions(current_version, *version))
        return std::nullopt;
    ReleaseRecord release;
    release.version = *version;
    // A missing address or signature does not fail the check; the offer then carries an empty text
    // for it.
    release.url = text_member(*raw, "url").value_or("");
    release.signature = text_member(*raw, "signature").value_or("");
    // A size that is negative, not an integer or out of range is left unset instead of failing the
    // check.
    if (auto const* size = raw->find("size"); size && size->is_integer() && size->integer().value_or(-1) >= 0)
        release.size = std::uint64_t(*size->integer());
    // Moved last, since the members above are read out of it.
    release.raw = std::move(*raw);
    return release;
}

json::Value offer_answer(ReleaseRecord const& release, std::string_view current_version)
{
    auto answer = json::Value::object();
    answer.set("version", release.version);
    answer.set("currentVersion", current_version);
    auto const* date = release.raw.find("pub_date");
    // A missing or non-text date or note still gets its key, with an empty value, so the page
    // finds the same keys in each answer.
    answer.set("date", date && date->is_string() ? *date : json::Value());
    auto const* notes = release.raw.find("notes");
    answer.set("body", notes && notes->is_string() ? *notes : json::Value());
    answer.set("rawJson", release.raw);
    return answer;
}

}
