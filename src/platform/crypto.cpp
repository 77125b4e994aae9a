/*
 * Wraps OpenSSL for hashes, signature checks and random bytes, and does base64 by hand with shifts
 * on 24-bit groups. The functions keep no state of their own, but OpenSSL holds a queue of errors
 * for each thread. verify_ed25519 clears that queue after its check, and random_bytes after
 * reading the cause of a failure, so that a later reader does not find a stale one.
 */
#include "platform/crypto.h"

#include "base/uuid.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <fmt/format.h>

#include <climits>
#include <memory>

namespace ostley::platform {

namespace {

    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

    // The reverse of `alphabet`. Anything else gives -1, "=" included, which is how base64_decode
    // refuses padding in the wrong place, as in "TQ=A".
    int sextet(char c)
    {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    }

    struct PkeyFree {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    struct MdCtxFree {
        void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
    };

    unsigned char const* bytes_of(std::string_view text) { return reinterpret_cast<unsigned char const*>(text.data()); }

}

Sha256Digest sha256(std::string_view bytes)
{
    Sha256Digest digest {};
    SHA256(bytes_of(bytes), bytes.size(), digest.data());
    return digest;
}

std::string blake2b_512(std::string_view bytes)
{
    std::string digest(64, '\0');
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data()), &length, EVP_blake2b512(), nullptr) != 1
        || length != 64)
        return {};
    return digest;
}

std::string sha256_hex(std::string_view bytes)
{
    auto digest = sha256(bytes);
    std::string out;
    out.reserve(64);
    for (auto byte : digest)
        fmt::format_to(std::back_inserter(out), "{:02x}", byte);
    return out;
}

std::string base64_encode(std::string_view bytes)
{
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // "Man" becomes 0x4d616e, which splits into 19, 22, 5 and 46: "TWFu".
        std::uint32_t n = std::uint8_t(bytes[i]) << 16 | std::uint8_t(bytes[i + 1]) << 8 | std::uint8_t(bytes[i + 2]);
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        out += alphabet[n >> 6 & 63];
        out += alphabet[n & 63];
    }
    std::size_t rest = bytes.size() - i;
    // The missing bytes count as zero bits: "M" gives 19 and 16, so "TQ==", and "Ma" gives 19, 22
    // and 4, so "TWE=".
    if (rest == 1) {
        std::uint32_t n = std::uint8_t(bytes[i]) << 16;
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        out += "==";
    } else if (rest == 2) {
        std::uint32_t n = std::uint8_t(bytes[i]) << 16 | std::uint8_t(bytes[i + 1]) << 8;
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        out += alphabet[n >> 6 & 63];
        out += '=';
    }
    return out;
}

std::optional<std::string> base64_decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        // Padding is looked for in the last group only; an "=" in an earlier one reaches sextet
        // and fails. Empty text skips the loop and decodes to an empty string.
        bool const last = i + 4 == text.size();
        std::size_t padding = 0;
        if (last) {
            if (text[i + 3] == '=')
                padding = text[i + 2] == '=' ? 2 : 1;
        }
        // Padded places stay 0, so they add no bits to `n`.
        int values[4] {};
        for (std::size_t k = 0; k < 4 - padding; ++k) {
            values[k] = sextet(text[i + k]);
            if (values[k] < 0)
                return std::nullopt;
        }
        std::uint32_t n = values[0] << 18 | values[1] << 12 | values[2] << 6 | values[3];
        out += char(n >> 16 & 0xff);
        if (padding == 2) {
            // "TQ==" gives 0x4d0000 and passes; "TR==" gives 0x4d1000 and is refused, so two texts
            // cannot stand for the same byte.
            if (n & 0xffff) // bits past the data's end
                return std::nullopt;
            break;
        }
        out += char(n >> 8 & 0xff);
        if (padding == 1) {
            // "TWE=" gives 0x4d6100 and passes; "TWF=" gives 0x4d6140 and is refused.
            if (n & 0xff)
                return std::nullopt;
            break;
        }
        out += char(n & 0xff);
    }
    return out;
}

bool verify_ed25519(std::string_view public_key, std::string_view message, std::string_view signature)
{
    if (public_key.size() != 32 || signature.size() != 64)
        return false;
    std::unique_ptr<EVP_PKEY, PkeyFree> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes_of(public_key), public_key.size()));
    if (!key) {
        ERR_clear_error();
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx)
        return false;
    // Ed25519 does its own hashing, so no digest is named and the whole message goes in with one
    // call.
    bool ok = EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1
        && EVP_DigestVerify(ctx.get(), bytes_of(signature), signature.size(), bytes_of(message), message.size()) == 1;
    ERR_clear_error();
    return ok;
}

Result<std::string> random_bytes(std::size_t count)
{
    // RAND_bytes takes its count as an int, so a larger one would be cut by the cast below.
    if (count > std::size_t(INT_MAX))
        return fail("the system's random source cannot give that many bytes at once");
    std::string out(count, '\0');
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(count)) != 1) {
        // Takes the oldest entry of the queue, which is why the functions here clear it behind
        // them.
        unsigned long code = ERR_get_error();
        ERR_clear_error();
        char text[256] {};
        ERR_error_string_n(code, text, sizeof text);
        return fail(fmt::format("the system's random source failed: {}", text));
    }
    return out;
}

Result<std::string> random_uuid()
{
    return uuid_v4_text(TRY(random_bytes(16)));
}

}
