/*
 * Runs the command-line tool's repair with the stored credentials and returns what it printed.
 * route_cli_body gathers what the run needs, in order: the credential pair, the tool's location,
 * then the environment. run_nestrelctl_repair starts the child, feeds it the key and passes both
 * output streams through mask_key before any of that text goes into a result or an error. Each
 * buffer wiped here is wiped after its last use and before the outcome is examined.
 */
#include "signin/cli_routing.h"

#include "platform/known_folders.h"
#include "signin/api.h"
#include "signin/credential_store.h"
#include "signin/service_settings.h"
#include "signin/signin_records.h"
#include "signin/text_rules.h"
#include "tools/text.h"

#include <fmt/format.h>

#include <cstdlib>

namespace ostley::signin {

std::string mask_key(std::string_view text, std::string_view key)
{
    // An empty key would be found at position 0 forever without shortening the text, so the loop
    // below would never end.
    if (key.empty())
        return std::string(text);
    auto const mask = fmt::format("{}\u2026", service_key_prefix);
    std::string out;
    for (;;) {
        auto at = text.find(key);
        if (at == std::string_view::npos)
            break;
        out.append(text.substr(0, at));
        out.append(mask);
        // The search resumes after the match, so the inserted mask is never searched. With key
        // "abcd", "x abcd y" gives "x ", the mask, then " y".
        text.remove_prefix(at + key.size());
    }
    out.append(text);
    return out;
}

Result<std::string> run_nestrelctl_repair(platform::SpawnSpec spec, std::string_view gateway_url, std::string_view key)
{
    spec.args = { "repair", "--key-stdin", std::string(gateway_url), "--with-claude-codex" };
    spec.stdout_mode = platform::Stdio::Pipe;
    spec.stderr_mode = platform::Stdio::Pipe;
    std::string line = fmt::format("{}\n", key);
    auto run = platform::run_capture(std::move(spec), line);
    // Wiped before the check on run, so a failed start clears the line too.
    wipe_string(line);
    if (!run)
        return fail(fmt::format("couldn't run nestrelctl: {}", run.error().message));
    auto& out = run->out;
    auto& err = run->err;
    // Standard output comes first, then standard error, both masked in one pass because the
    // failure text below quotes them as well.
    auto masked = mask_key(tools::decode_utf8_lossy(out) + tools::decode_utf8_lossy(err), key);
    wipe_string(out);
    wipe_string(err);
    if (run->exit_code != 0)
        return fail(fmt::format("nestrelctl repair failed: {}", trim_white(masked)));
    return masked;
}

Result<std::string> route_cli_body()
{
    auto credentials = load_gateway_credentials();
    if (!credentials)
        return fail("signin:no_key");
    // On this system the search path is the program's own PATH; the child keeps it as it is.
    std::optional<std::string_view> search_path;
    // An unset or empty PATH leaves search_path without a value, so the lookup can tell it from a
    // real path.
    if (char const* path = std::getenv("PATH"); path && *path)
        search_path = path;
    auto tool = locate_nestrelctl(search_path, platform::home_folder());
    if (!tool) {
        // This early return skips the wipe at the end, so the key is wiped here.
        wipe_string(credentials->key);
        return fail("signin:no_nestrelctl");
    }
    platform::SpawnSpec spec;
    spec.program = tool->string();
    spec.env = platform::current_environment();
    auto result = run_nestrelctl_repair(std::move(spec), credentials->url, credentials->key);
    wipe_string(credentials->key);
    return result;
}

}
