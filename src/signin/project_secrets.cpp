/*
 * Stores a project's secrets in the credential store and decides which of them reach a task or a
 * deploy. The names live in the project record and the values in keychain entries, so a read walks
 * the list and fetches each value, and a change has to keep both sides in step. The bodies that
 * set, retier or delete a secret go through a SecretBackend and take the in-process mutex first,
 * then the backend's lock, before they read anything. Tiers are parsed out of the stored text at
 * each read.
 */
#include "signin/project_secrets.h"

#include "signin/credential_store.h"
#include "shell/projects_store.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace ostley::signin {

namespace {

constexpr std::string_view identifier_message = "project id and secret name must be alphanumeric/_/- and non-empty";
constexpr std::string_view production_move_message = "a production credential is never moved to a lower tier in place: remove it and add it again";

// Refusing '/' keeps account names unambiguous: project "a/b" with secret "c" and project "a" with
// secret "b/c" would both become proj/a/b/c. Plain ranges are used, so the locale has no say.
bool is_identifier(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
    });
}

// The separate projcfg prefix keeps the flag apart from a secret that happens to be named
// allow-preview, which lives at proj/<id>/allow-preview.
Result<std::string> validate_project_id_only(std::string_view project_id)
{
    if (!is_identifier(project_id))
        return fail(std::string(identifier_message));
    return fmt::format("projcfg/{}/allow-preview", project_id);
}

// Deleting an entry that is not there is what a deletion wants; any other failure leaves the
// entry in place and must not be answered as done.
Result<void> delete_entry(KeychainEntry const& entry)
{
    auto removed = entry.remove();
    if (!removed && removed.error().kind != platform::CredentialError::Kind::NoEntry)
        return fail(keychain_error_text(removed.error()));
    return {};
}

// One mutex per project id, created on first use and kept for the life of the process.
std::shared_ptr<std::mutex> project_secret_lock(std::string_view project_id)
{
    static std::mutex registry_mutex;
    static std::map<std::string, std::shared_ptr<std::mutex>, std::less<>> locks;
    // Guards the map only. The caller locks the returned mutex after this one is released, so work
    // on one project does not hold up another.
    std::lock_guard lock(registry_mutex);
    auto it = locks.find(project_id);
    if (it == locks.end())
        it = locks.emplace(std::string(project_id), std::make_shared<std::mutex>()).first;
    return it->second;
}

}

Result<std::string> validate_secret_ids(std::string_view project_id, std::string_view name)
{
    if (!is_identifier(project_id) || !is_identifier(name))
        return fail(std::string(identifier_message));
    return fmt::format("proj/{}/{}", project_id, name);
}

// A refused id, a missing entry and a failed read all come back as nothing; callers cannot tell
// them apart.
std::optional<std::string> read_project_secret(std::string_view project_id, std::string_view name)
{
    auto account = validate_secret_ids(project_id, name);
    if (!account)
        return std::nullopt;
    auto entry = keychain_entry(*account);
    if (!entry)
        return std::nullopt;
    auto value = entry->read();
    if (!value)
        return std::nullopt;
    return std::move(*value);
}

// Expects the complete stored form: a tier header must already be in the text, as none is added
// here.
Result<void> write_project_secret(std::string_view project_id, std::string_view name, std::string_view stored)
{
    auto account = TRY(validate_secret_ids(project_id, name));
    auto entry = TRY(keychain_entry(account));
    auto written = entry.write(stored);
    if (!written)
        return fail(keychain_error_text(written.error()));
    return {};
}

Result<void> delete_project_secret_entry(std::string_view project_id, std::string_view name)
{
    auto account = TRY(validate_secret_ids(project_id, name));
    auto entry = TRY(keychain_entry(account));
    return delete_entry(entry);
}

bool read_preview_secrets_flag(std::string_view project_id)
{
    auto account = validate_project_id_only(project_id);
    if (!account)
        return false;
    auto entry = keychain_entry(*account);
    if (!entry)
        return false;
    auto value = entry->read();
    // Only the exact text "1" allows preview secrets; a missing or unreadable entry, or other
    // text, means no.
    return value && *value == "1";
}

Result<void> set_preview_secrets_flag(std::string_view project_id, bool allow)
{
    auto account = TRY(validate_project_id_only(project_id));
    auto entry = TRY(keychain_entry(account));
    // Off is stored as the absence of the entry, so switching it off twice succeeds both times.
    if (!allow)
        return delete_entry(entry);
    auto written = entry.write("1");
    if (!written)
        return fail(keychain_error_text(written.error()));
    return {};
}

std::optional<TieredSecret> read_tiered_secret(std::string_view project_id, std::string_view name)
{
    auto stored = read_project_secret(project_id, name);
    if (!stored)
        return std::nullopt;
    auto header = read_secret_tier_header(*stored);
    return TieredSecret { std::string(name), std::move(header.value), header.tier };
}

std::optional<std::vector<std::string>> KeychainSecretBackend::read_secret_names(std::string_view project_id)
{
    return shell::project_secret_names(project_id);
}

Result<void> KeychainSecretBackend::write_secret(std::string_view project_id, std::string_view name, std::optional<std::string_view> stored)
{
    // Only an absent value deletes; an empty string is passed on to be written.
    if (!stored)
        return delete_project_secret_entry(project_id, name);
    return write_project_secret(project_id, name, *stored);
}

std::optional<std::string> KeychainSecretBackend::read_secret(std::string_view project_id, std::string_view name)
{
    return read_project_secret(project_id, name);
}

Result<void> KeychainSecretBackend::write_secret_names(std::string_view project_id, std::vector<std::string> const& names)
{
    return shell::set_project_secret_names(project_id, names);
}

Result<std::optional<platform::FileLock>> KeychainSecretBackend::lock_secret_names(std::string_view project_id)
{
    // A project that was never saved has no file to share; the body says so in its own words.
    if (!shell::read_project(project_id))
        return std::nullopt;
    return TRY(shell::lock_project_file(project_id));
}

Result<void> check_tier_move(SecretBackend& backend, std::string_view project_id, std::string_view name, std::optional<SecretTier> new_tier)
{
    auto stored = backend.read_secret(project_id, name);
    if (!stored)
        return {};
    auto current = read_secret_tier_header(*stored).tier;
    // The comparison is with an optional, so no tier also differs from Prod: overwriting a prod
    // secret with an untiered value is refused, while prod to prod passes. A header that does not
    // parse reads as prod and is guarded the same way.
    if (current == SecretTier::Prod && new_tier != SecretTier::Prod)
        return fail(std::string(production_move_message));
    return {};
}

Result<void> set_project_secret_body(SecretBackend& backend, std::string_view project_id, std::string_view name, std::string_view value,
    std::optional<SecretTier> tier)
{
    // The mutex orders threads of this process, the backend's lock orders processes. Both stay in
    // named locals until the function returns, so the check, the value and the name list change as
    // one step.
    auto mutex = project_secret_lock(project_id);
    std::lock_guard lock(*mutex);
    auto held = TRY(backend.lock_secret_names(project_id));
    auto names = backend.read_secret_names(project_id);
    if (!names)
        return fail("save the project before adding secrets");
    TRY(check_tier_move(backend, project_id, name, tier));
    // The value goes first: if this write fails, the list does not gain a name without an entry. A
    // replaced secret keeps its place in the list.
    TRY(backend.write_secret(project_id, name, with_tier_header(tier, value)));
    if (std::find(names->begin(), names->end(), name) == names->end())
        names->emplace_back(name);
    return backend.write_secret_names(project_id, *names);
}

Result<void> set_project_secret_tier_body(SecretBackend& backend, std::string_view project_id, std::string_view name, SecretTier tier)
{
    auto mutex = project_secret_lock(project_id);
    std::lock_guard lock(*mutex);
    // The same lock across processes as a value's write: a value stored between this read and the
    // write below would otherwise be put back to the one read here.
    auto held = TRY(backend.lock_secret_names(project_id));
    auto stored = backend.read_secret(project_id, name);
    if (!stored)
        return fail(fmt::format("no stored credential named {}", name));
    TRY(check_tier_move(backend, project_id, name, tier));
    // The old header is stripped before the new one is added, so headers never pile up: tier dev
    // with value abc becomes tier preview with value abc. The name list needs no change.
    auto value = read_secret_tier_header(*stored).value;
    return backend.write_secret(project_id, name, with_tier_header(tier, value));
}

Result<void> delete_project_secret_body(SecretBackend& backend, std::string_view project_id, std::string_view name)
{
    auto mutex = project_secret_lock(project_id);
    std::lock_guard lock(*mutex);
    auto held = TRY(backend.lock_secret_names(project_id));
    // The entry is removed before its name, so a failed deletion leaves the secret listed and it
    // can be tried again. When no name list can be read, removing the entry is all there is to do.
    TRY(backend.write_secret(project_id, name, std::nullopt));
    auto names = backend.read_secret_names(project_id);
    if (!names)
        return {};
    std::erase(*names, name);
    return backend.write_secret_names(project_id, *names);
}

std::vector<TieredSecret> read_project_secrets(std::string_view project_id)
{
    std::vector<TieredSecret> secrets;
    auto project = shell::read_project(project_id);
    if (!project)
        return secrets;
    // A listed name without a readable entry is skipped, and an entry whose name is not listed is
    // never looked for.
    for (auto const& name : project->secret_names)
        if (auto secret = read_tiered_secret(project_id, name))
            secrets.push_back(std::move(*secret));
    return secrets;
}

json::Value project_secret_tiers_body(std::string_view project_id)
{
    json::Array entries;
    // The third member, held, uses the same test by which secrets_for_task withholds an untiered
    // secret, so the report matches what a task gets.
    for (auto const& secret : read_project_secrets(project_id))
        entries.push_back(secret_tier_value({ secret.name, secret.tier, looks_like_production(secret) }));
    json::Value result = json::Value::object();
    result.set("secrets", json::Value(std::move(entries)));
    result.set("allow_preview", read_preview_secrets_flag(project_id));
    return result;
}

std::vector<TieredSecret> secrets_for_task(std::string_view project_id)
{
    auto secrets = read_project_secrets(project_id);
    bool allow_preview = read_preview_secrets_flag(project_id);
    // The predicate names what is dropped. With previews not allowed, dev stays and preview and
    // prod go; an untiered API_KEY stays unless its value contains _live_, and an untiered
    // PROD_KEY goes.
    std::erase_if(secrets, [&](TieredSecret const& s) {
        if (!s.tier)
            return looks_like_production(s);
        return *s.tier == SecretTier::Prod || (*s.tier == SecretTier::Preview && !allow_preview);
    });
    return secrets;
}

std::vector<TieredSecret> secrets_for_deploy(std::string_view project_id)
{
    auto secrets = read_project_secrets(project_id);
    // An untiered secret also differs from Prod and is dropped, so an untiered PROD_KEY reaches
    // neither a task nor a deploy until it is given a tier.
    std::erase_if(secrets, [](TieredSecret const& s) { return s.tier != SecretTier::Prod || s.name.find('-') != std::string::npos; });
    return secrets;
}

}
