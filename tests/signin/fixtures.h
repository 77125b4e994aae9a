#pragma once

#include "platform/credential_store.h"
#include "signin/credential_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace ostley::testing {

// A HOME of its own for one test (the keyring the runner started stays as it is), and a clean slate
// in the credential store: no gateway entries and an empty cache.
class SigninTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char const* outer = std::getenv("HOME");
        m_outer_home = outer ? outer : "";
        std::string pattern = (std::filesystem::temp_directory_path() / "signin-home-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_home = pattern;
        setenv("HOME", m_home.c_str(), 1);
        signin::use_credential_store(nullptr);
        auto& store = platform::system_credential_store();
        for (auto const* account : { "gateway-key", "gateway-url" })
            (void)store.remove("ai.nestrel.ostley", account);
        signin::set_credentials_cache(std::nullopt);
    }

    void TearDown() override
    {
        signin::use_credential_store(nullptr);
        signin::set_credentials_cache(std::nullopt);
        setenv("HOME", m_outer_home.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(m_home, ec);
    }

    std::filesystem::path const& home() const { return m_home; }

private:
    std::filesystem::path m_home;
    std::string m_outer_home;
};

// The real store behind a switchboard: counts reads, and fails the operations a test names.
class ScriptedStore final : public platform::CredentialStore {
public:
    int reads { 0 };
    std::set<std::string> failing_writes;  // accounts whose writes fail
    std::set<std::string> failing_removes; // accounts whose deletions fail
    platform::CredentialError failure { .kind = platform::CredentialError::Kind::PlatformFailure, .detail = "the store said no" };

    platform::CredentialResult<std::string> read(std::string_view service, std::string_view account) override
    {
        ++reads;
        return real().read(service, account);
    }
    platform::CredentialResult<void> write(std::string_view service, std::string_view account, std::string_view secret) override
    {
        if (failing_writes.contains(std::string(account)))
            return std::unexpected(failure);
        return real().write(service, account, secret);
    }
    platform::CredentialResult<void> remove(std::string_view service, std::string_view account) override
    {
        if (failing_removes.contains(std::string(account)))
            return std::unexpected(failure);
        return real().remove(service, account);
    }

private:
    static platform::CredentialStore& real() { return platform::system_credential_store(); }
};

}
