/*
 * Connects command names to the functions that carry them out. Each entry in register_commands
 * pairs a name and a mode with a callable, followed by the sources of that callable's parameters:
 * the shared sign-in state, named arguments or the application shell. Most callables only forward
 * to a body function, while the secret wrappers first turn a tier word into a SecretTier and
 * supply the keychain backend. The commands that take the sign-in state all receive the one
 * obtained at the top of register_commands.
 */
#include "commands/dispatcher.h"
#include "commands/registry.h"
#include "signin/account.h"
#include "signin/cli_routing.h"
#include "signin/credential_commands.h"
#include "signin/device_flow.h"
#include "signin/flow.h"
#include "signin/gateway.h"
#include "signin/gateway_url.h"
#include "signin/key_rescue.h"
#include "signin/project_secrets.h"
#include "signin/signin_state.h"

namespace ostley::signin {

using commands::app;
using commands::arg;
using commands::command;
using commands::Mode;

namespace {

// The secret commands' bodies over the credential store.
Result<void> set_project_secret_command(std::string project_id, std::string name, std::string value, std::optional<std::string> tier_word)
{
    // The tier word is checked before anything is locked, read or written.
    std::optional<SecretTier> tier;
    // Without a word the optional stays empty and is passed on that way, so the body can tell "no
    // tier named" from a chosen one. A word that doesn't parse returns its error from here.
    if (tier_word)
        tier = TRY(parse_secret_tier(*tier_word));
    KeychainSecretBackend backend;
    return set_project_secret_body(backend, project_id, name, value, tier);
}

// The tier is required here, so the word is parsed unconditionally, and a bad one fails before the
// backend exists.
Result<void> set_project_secret_tier_command(std::string project_id, std::string name, std::string tier_word)
{
    auto tier = TRY(parse_secret_tier(tier_word));
    KeychainSecretBackend backend;
    return set_project_secret_tier_body(backend, project_id, name, tier);
}

// There is no tier to check, so the call goes straight to the body. The backend is a local that
// lasts for this one call.
Result<void> delete_project_secret_command(std::string project_id, std::string name)
{
    KeychainSecretBackend backend;
    return delete_project_secret_body(backend, project_id, name);
}

}

// The sources listed after each callable must stand in the order of its parameters. For
// signin_start these are the state, gatewayUrl, signup and the shell, matching the lambda from
// left to right. The argument names are what callers use, so renaming one changes the interface
// even though the C++ still compiles.
void register_commands(commands::CommandTable& table)
{
    using Shell = std::reference_wrapper<platform::WebviewShell>;
    // The sign-in in progress, the key the credential store refused and when a key was last stored.
    using Signin = std::shared_ptr<SigninState> const&;
    // Obtained once and given to each command that needs it, so that starting, waiting and
    // cancelling act on the same object.
    auto const signin = commands::state<SigninState>("signin");
    // signin/flow.cpp
    table.add(command("signin_start", Mode::Async,
        [](Signin state, std::string gateway_url, std::optional<bool> signup, Shell shell) {
            // A call that leaves out signup counts as an ordinary sign-in, the same as passing
            // false.
            return signin_start_body(*state, shell, gateway_url, signup.value_or(false));
        },
        signin, arg<std::string>("gatewayUrl"), arg<std::optional<bool>>("signup"), app()));
    table.add(command("signin_wait", Mode::Async, [](Signin state) { return signin_wait_body(*state); }, signin));
    // signin/device_flow.cpp
    table.add(command("signin_device_start", Mode::Async,
        [](Signin state, std::string gateway_url, Shell shell) { return signin_device_start_body(*state, shell, gateway_url); }, signin,
        arg<std::string>("gatewayUrl"), app()));
    // No address is asked for: the wait uses the gateway URL that signin_device_start kept with
    // the pending sign-in.
    table.add(command("signin_device_wait", Mode::Async, [](Signin state) { return signin_device_wait_body(*state); }, signin));
    // signin/gateway_url.cpp and signin/api.cpp
    table.add(command("signin_capabilities", Mode::Async, [](std::string gateway_url) -> Result<Capabilities> {
        // The request goes to the address as check_gateway_url returned it, not to the raw
        // argument. A refused address returns here, before an API client is made.
        auto accepted = TRY(check_gateway_url(gateway_url));
        auto capabilities = new_signin_api(accepted).fetch_capabilities();
        // The API reports a kind of error, while callers of a command expect text, so the kind is
        // translated before it leaves.
        if (!capabilities)
            return fail(signin_error_text(capabilities.error().kind));
        return std::move(*capabilities);
    },
        arg<std::string>("gatewayUrl")));
    // signin/key_rescue.cpp
    table.add(command("signin_cancel", Mode::Async, [](Signin state) { signin_cancel_body(*state); }, signin));
    table.add(command("signin_keychain_retry", Mode::Async, [](Signin state) { return signin_keychain_retry_body(*state); }, signin));
    table.add(command("signin_copy_key", Mode::Async, [](Signin state) { return signin_copy_key_body(*state); }, signin));
    // Takes neither arguments nor state, so no sources follow the callable.
    table.add(command("signout", Mode::Async, [] { return signout_body(); }));
    // signin/account.cpp
    table.add(command("account_fetch", Mode::Async, [](Signin state) { return account_fetch_body(state->keys); }, signin));
    table.add(command("voice_prefs_put", Mode::Async, [](std::string style, std::string language) { return voice_prefs_put_body(style, language); },
        arg<std::string>("style"), arg<std::string>("language")));
    // signin/cli_routing.cpp
    table.add(command("route_cli_through_nestrel", Mode::Async, [] { return route_cli_body(); }));

    // signin/credential_commands.cpp, over signin/credential_store.cpp
    table.add(command("save_credentials", Mode::Async, [](std::string key, std::string url) { return save_credentials_body(key, url); },
        arg<std::string>("key"), arg<std::string>("url")));
    // A failed load is handed over as it is, and the body turns it into an empty status instead of
    // an error.
    table.add(command("credentials_status", Mode::Async, [] { return credentials_status_body(load_gateway_credentials()); }));
    table.add(command("clear_credentials", Mode::Async, [] { return clear_gateway_credentials(); }));
    // Despite reading a file, this also writes: the imported pair is put in the credential store,
    // and the answer is the resulting status.
    table.add(command("import_nestrelctl_config", Mode::Async, [] { return load_nestrelctl_config(); }));

    // signin/gateway.cpp
    table.add(command("gateway_get", Mode::Async, [](std::string path) { return gateway_get_body(path); }, arg<std::string>("path")));
    table.add(command("gateway_post", Mode::Async, [](std::string path, std::string body) { return gateway_post_body(path, body); },
        arg<std::string>("path"), arg<std::string>("body")));

    // The three wrappers above, then signin/project_secrets.cpp
    table.add(command("set_project_secret", Mode::Async, &set_project_secret_command, arg<std::string>("projectId"), arg<std::string>("name"),
        arg<std::string>("value"), arg<std::optional<std::string>>("tier")));
    // The tier is a plain string here, unlike the optional one of set_project_secret, because
    // changing the tier is all this command does.
    table.add(command("set_project_secret_tier", Mode::Async, &set_project_secret_tier_command, arg<std::string>("projectId"),
        arg<std::string>("name"), arg<std::string>("tier")));
    table.add(command("delete_project_secret", Mode::Async, &delete_project_secret_command, arg<std::string>("projectId"), arg<std::string>("name")));
    // The flag is passed on directly, with no tier word and no backend made here.
    table.add(command("set_project_preview_secrets", Mode::Async, [](std::string project_id, bool allow) { return set_preview_secrets_flag(project_id, allow); },
        arg<std::string>("projectId"), arg<bool>("allow")));
    table.add(command("project_secret_tiers", Mode::Async, [](std::string project_id) { return project_secret_tiers_body(project_id); },
        arg<std::string>("projectId")));
}

}
