#pragma once

// The stand-in agent as the coding agent's command line, with a home folder of its own and the
// service credentials in the cache (or none).

#include "files.h"
#include "platform/credential_store.h"
#include "signin/credential_store.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <chrono>
#include <thread>

// A credential store that holds nothing, so that "not signed in" needs no keyring.
class EmptyCredentialStore final : public ostley::platform::CredentialStore {
public:
    ostley::platform::CredentialResult<std::string> read(std::string_view, std::string_view) override { return none(); }
    ostley::platform::CredentialResult<void> write(std::string_view, std::string_view, std::string_view) override
    {
        return {};
    }
    ostley::platform::CredentialResult<void> remove(std::string_view, std::string_view) override { return {}; }

private:
    static std::unexpected<ostley::platform::CredentialError> none()
    {
        return std::unexpected(
            ostley::platform::CredentialError { .kind = ostley::platform::CredentialError::Kind::NoEntry });
    }
};

class AgentFixture {
public:
    AgentFixture()
        : m_home_env("HOME", m_home.path().string())
        , m_bundle_env(
              "OSTLEY_AGENT_BUNDLE", (std::filesystem::path(OSTLEY_TESTS_DIR) / "support/stand_in_agent.mjs").string())
    {
        ostley::signin::use_credential_store(&m_store);
        sign_in();
    }
    ~AgentFixture()
    {
        ostley::signin::use_credential_store(nullptr);
        ostley::signin::set_credentials_cache(std::nullopt);
    }

    void sign_in()
    {
        ostley::signin::set_credentials_cache(ostley::signin::GatewayCredentials { key, "http://127.0.0.1:9//" });
    }
    void sign_out() { ostley::signin::set_credentials_cache(std::nullopt); }

    // Settings of the stand-in, which reads them from $HOME/stand-in.json.
    void settings(std::string const& json) const { write_file(m_home.path() / "stand-in.json", json); }
    std::filesystem::path env_log() const { return m_home.path() / "env.jsonl"; }
    std::filesystem::path const& home() const { return m_home.path(); }

    static constexpr char const* key = "vmr_orchestration_key_77";

private:
    TempFolder m_home;
    ScopedEnv m_home_env;
    ScopedEnv m_bundle_env;
    EmptyCredentialStore m_store;
};

// Waits until the predicate holds; false after the timeout.
template<typename Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (predicate())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return predicate();
}
