/*
 * Saves, imports and describes the service credentials. Saving and importing both go through
 * store_checked, so a key typed by hand and one read from the configuration file meet the same
 * checks. An import then loads the pair again and returns the status that credentials_status_body
 * makes of it.
 */
#include "signin/credential_commands.h"

#include "platform/known_folders.h"
#include "platform/read_file.h"
#include "signin/gateway_url.h"
#include "signin/service_settings.h"
#include "signin/text_rules.h"

#include <fstream>
#include <iterator>
#include <filesystem>

namespace ostley::signin {

namespace {

std::string_view strip_all(std::string_view text, char c)
{
    while (!text.empty() && text.front() == c)
        text.remove_prefix(1);
    while (!text.empty() && text.back() == c)
        text.remove_suffix(1);
    return text;
}

// The key-form check comes first, as when the key is stored; the address is checked next, before
// anything is written.
Result<void> store_checked(std::string_view key, std::string_view url)
{
    if (key.size() < service_key_prefix.size() || !key.starts_with(service_key_prefix))
        return store_gateway_credentials(key, url); // fails with the key-form text, writing nothing
    // The pair is stored with the address as the check returned it. The check's own error is
    // replaced by the one text meant for display.
    auto checked = check_gateway_url(url);
    if (!checked)
        return fail(std::string(bad_gateway_url_text));
    return store_gateway_credentials(key, *checked);
}

}

std::string key_preview(std::string_view key)
{
    // Twelve characters of a long key; a short key shows only its first half, so that no preview
    // ever holds a whole key.
    auto count = character_count(key);
    // Counted in characters, not bytes: 40 characters show 12, 12 show 6, 5 show 2 and a single
    // one shows none.
    auto shown = count > 12 ? 12 : count / 2;
    return std::string(first_characters(key, shown)) + "\u2026";
}

CredentialStatus credentials_status_body(Result<GatewayCredentials> const& loaded)
{
    if (!loaded)
        return {};
    return { true, key_preview(loaded->key), loaded->url };
}

std::string credential_status_json(CredentialStatus const& status)
{
    return json::to_compact(status);
}

std::optional<std::string> read_config_value(std::string_view text, std::string_view name)
{
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = trim_white(text.substr(0, end));
        // The rest is advanced before any continue, otherwise a skipped line would be read again
        // forever. A last line without a newline empties it.
        text = end == std::string_view::npos ? std::string_view {} : text.substr(end + 1);
        if (!line.starts_with("export "))
            continue;
        line.remove_prefix(7);
        auto equals = line.find('=');
        if (equals == std::string_view::npos || trim_white(line.substr(0, equals)) != name)
            continue;
        auto value = trim_white(line.substr(equals + 1));
        // Single quotes go first, then double ones, so '"abc"' gives abc while "'abc'" keeps its
        // single quotes.
        value = strip_all(strip_all(value, '\''), '"');
        return std::string(value);
    }
    return std::nullopt;
}

Result<void> save_credentials_body(std::string_view key, std::string_view url)
{
    return store_checked(key, url);
}

Result<CredentialStatus> load_nestrelctl_config()
{
    auto home = platform::home_folder();
    if (!home)
        return fail("no home directory");
    auto path = *home / ".nestrel" / "config";
    auto read = platform::read_whole_file(path);
    if (!read || !is_utf8_text(*read))
        return fail("no ~/.nestrel/config \u2014 run `nestrelctl init` first");
    std::string text = std::move(*read);
    auto key = read_config_value(text, "NESTREL_API_KEY");
    if (!key)
        return fail("NESTREL_API_KEY not in config");
    // Only the key is required; a file without an address gets the default one.
    auto url = read_config_value(text, "NESTREL_URL").value_or(std::string(default_gateway_url));
    TRY(store_checked(*key, url));
    return credentials_status_body(load_gateway_credentials());
}

}
