/*
 * Gives tests a version service they control: a throwaway signing key, a loopback HTTP stub, and a
 * fixture that points the process at both. A test builds a manifest, the signer wraps it with a
 * signature, and the stub serves the result at the one target that the code under test requests.
 * The service setting is shared by the whole process, so SetUp installs it and TearDown resets it.
 */
#pragma once

#include "platform/crypto.h"
#include "shell/update_floor.h"
#include "shell/version_service.h"
#include "support/http_stub.h"
#include "temp_home.h"

#include <openssl/evp.h>

#include <memory>

// An Ed25519 key pair made for the test, signing manifests as the maker's service does.
class ManifestSigner {
public:
    ManifestSigner()
    {
        // The context is needed just for key generation. EVP_PKEY_keygen allocates the key because
        // m_key starts as null, and the destructor frees it.
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &m_key);
        EVP_PKEY_CTX_free(ctx);
    }
    ~ManifestSigner() { EVP_PKEY_free(m_key); }
    // The class owns a raw key pointer, so a copy would free the same key twice.
    ManifestSigner(ManifestSigner const&) = delete;
    ManifestSigner& operator=(ManifestSigner const&) = delete;

    std::string public_key() const
    {
        // A raw Ed25519 public key is 32 bytes. The length goes in as the buffer size and comes
        // back as the bytes written.
        std::string raw(32, '\0');
        std::size_t length = raw.size();
        EVP_PKEY_get_raw_public_key(m_key, reinterpret_cast<unsigned char*>(raw.data()), &length);
        return ostley::platform::base64_encode(raw);
    }

    std::string sign(std::string_view bytes) const
    {
        // An Ed25519 signature is 64 bytes.
        std::string signature(64, '\0');
        std::size_t length = signature.size();
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // Ed25519 hashes internally, so the digest argument has to be null, and OpenSSL signs with
        // it through the one-shot EVP_DigestSign.
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, m_key);
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
            reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size());
        EVP_MD_CTX_free(ctx);
        return ostley::platform::base64_encode(signature);
    }

    // The service's answer: the manifest and the signature over its canonical bytes.
    std::string answer(ostley::json::Value const& manifest) const
    {
        auto canonical = ostley::shell::canonical_manifest_bytes(manifest);
        // A function that returns a value can't use ASSERT_TRUE, so a failure is recorded here and
        // the empty fallback lets it return.
        EXPECT_TRUE(canonical);
        return answer_with_signature(manifest, sign(canonical.value_or("")));
    }

    // Takes the signature as given, so a test can pair a manifest with one that doesn't belong to
    // it.
    static std::string answer_with_signature(ostley::json::Value const& manifest, std::string const& sig)
    {
        return ostley::json::write_compact(ostley::json::Value(ostley::json::Object { { "manifest", manifest }, { "sig", ostley::json::Value(sig) } }));
    }

private:
    EVP_PKEY* m_key { nullptr };
};

inline constexpr std::string_view version_target = "/v1/version?tool=ostley&channel=stable";

// A temporary home and a loopback stand-in of the version service, whose key the process trusts.
class VersionServiceTest : public TempHome {
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        ostley::shell::set_version_service({ m_stub.url(), m_signer.public_key() });
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp.
        ostley::shell::reset_version_service();
        TempHome::TearDown();
    }

    // Members keep the order given, and their values are JSON strings.
    static ostley::json::Value manifest(std::vector<std::pair<std::string, std::string>> members)
    {
        ostley::json::Object object;
        for (auto& [key, value] : members)
            object.push_back({ key, ostley::json::Value(value) });
        return ostley::json::Value(std::move(object));
    }

    void serve(std::string body, int status = 200)
    {
        m_stub.route("GET", std::string(version_target), { .status = status, .body = std::move(body) });
    }
    void serve_signed(ostley::json::Value const& m) { serve(m_signer.answer(m)); }
    // Nothing listens at the service's address any more.
    void go_offline() { ostley::shell::set_version_service({ "http://127.0.0.1:1", m_signer.public_key() }); }
    std::size_t requests() const { return m_stub.requests().size(); }

    ManifestSigner m_signer;
    ostley::testing::HttpStub m_stub;
};
