#pragma once

// A saved project's named secrets, one credential-store entry each (proj/<project>/<name>), their
// names listed in the project record, and one entry per project (projcfg/<project>/allow-preview)
// saying whether preview-tier secrets reach task runs. Values only travel inwards: nothing here hands
// one back to the page.

#include "base/result.h"
#include "json/value.h"
#include "platform/locked_update.h"
#include "signin/secret_tiers.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::signin {

// The account name proj/<project id>/<name>, once both pass the identifier rule.
Result<std::string> validate_secret_ids(std::string_view project_id, std::string_view name);

std::optional<std::string> read_project_secret(std::string_view project_id, std::string_view name);
Result<void> write_project_secret(std::string_view project_id, std::string_view name, std::string_view stored);
// An entry that is already gone is no failure; any other failure of the deletion is reported.
Result<void> delete_project_secret_entry(std::string_view project_id, std::string_view name);
bool read_preview_secrets_flag(std::string_view project_id);
Result<void> set_preview_secrets_flag(std::string_view project_id, bool allow);
std::optional<TieredSecret> read_tiered_secret(std::string_view project_id, std::string_view name);

// What the mutating command bodies are written against.
class SecretBackend {
public:
    virtual ~SecretBackend() = default;
    virtual std::optional<std::vector<std::string>> read_secret_names(std::string_view project_id) = 0;
    // Given nothing, deletes the entry.
    virtual Result<void> write_secret(std::string_view project_id, std::string_view name, std::optional<std::string_view> stored) = 0;
    virtual std::optional<std::string> read_secret(std::string_view project_id, std::string_view name) = 0;
    virtual Result<void> write_secret_names(std::string_view project_id, std::vector<std::string> const& names) = 0;
    // Held across every read and write of a project's secrets that belong together (its names, a
    // value and its tier), so that another process changing the same project waits its turn; a
    // backend that no other process shares holds nothing.
    virtual Result<std::optional<platform::FileLock>> lock_secret_names(std::string_view) { return std::nullopt; }
};

// The credential store and the project records.
class KeychainSecretBackend : public SecretBackend {
public:
    std::optional<std::vector<std::string>> read_secret_names(std::string_view project_id) override;
    Result<void> write_secret(std::string_view project_id, std::string_view name, std::optional<std::string_view> stored) override;
    std::optional<std::string> read_secret(std::string_view project_id, std::string_view name) override;
    Result<void> write_secret_names(std::string_view project_id, std::vector<std::string> const& names) override;
    Result<std::optional<platform::FileLock>> lock_secret_names(std::string_view project_id) override;
};

Result<void> check_tier_move(SecretBackend& backend, std::string_view project_id, std::string_view name, std::optional<SecretTier> new_tier);

Result<void> set_project_secret_body(SecretBackend& backend, std::string_view project_id, std::string_view name, std::string_view value,
    std::optional<SecretTier> tier);
Result<void> set_project_secret_tier_body(SecretBackend& backend, std::string_view project_id, std::string_view name, SecretTier tier);
Result<void> delete_project_secret_body(SecretBackend& backend, std::string_view project_id, std::string_view name);
// {"allow_preview": bool, "secrets": [{"held", "name", "tier"} …]}
json::Value project_secret_tiers_body(std::string_view project_id);

// The project's listed secrets that have a readable entry, in list order.
std::vector<TieredSecret> read_project_secrets(std::string_view project_id);
// What a task's agent receives: dev secrets, preview secrets while the project allows them, and
// untiered secrets that do not look like production credentials. Never a prod secret.
std::vector<TieredSecret> secrets_for_task(std::string_view project_id);
// What the deploy agent receives: the prod secrets whose names can be environment variable names
// after VEMRA_PROD_SECRET__ (a name with '-' cannot).
std::vector<TieredSecret> secrets_for_deploy(std::string_view project_id);

}
