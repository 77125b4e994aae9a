/*
 * Checks base64, SHA-256, Ed25519 and random bytes from the platform layer against known answers,
 * and feeds the decoder and the verifier near misses that they must refuse. Binary data is held in
 * std::string, which from_hex fills from printed hex. The tests share no state and may run in any
 * order.
 */
#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <regex>

using namespace ostley;

namespace {

// Each pair of digits becomes one byte, so "d75a" gives 0xd7 and 0x5a. Comparing i + 1 with the
// size avoids an unsigned wrap on empty input and ignores an unpaired last digit.
std::string from_hex(std::string_view hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

}

TEST(Crypto, Base64RoundTripsTheStandardVectors)
{
    std::vector<std::pair<std::string, std::string>> const cases = {
        { "", "" }, { "f", "Zg==" }, { "fo", "Zm8=" }, { "foo", "Zm9v" }, { "foob", "Zm9vYg==" }, { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" }, { "\xfb\xff", "+/8=" },
    };
    for (auto const& [bytes, text] : cases) {
        EXPECT_EQ(platform::base64_encode(bytes), text);
        EXPECT_EQ(platform::base64_decode(text), bytes) << text;
    }
}

TEST(Crypto, Base64RefusesWhatIsNotStrictStandardForm)
{
    // Unused low bits must be zero: "Zg==" decodes to "f", but the h in "Zh==" is 33, binary
    // 100001, which sets one of the four spare bits.
    for (auto const* text : { "Zg", "Zg=", "Zh==", "Zm9=", "Z===", "=Zg=", "Zg=a", "Zm9v-_==", "Zm 9v", "Zm9vYg==Zm9v", "Zm8==" })
        EXPECT_FALSE(platform::base64_decode(text)) << text;
}

TEST(Crypto, Sha256)
{
    EXPECT_EQ(platform::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(platform::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Crypto, Ed25519VerifiesTheRfc8032VectorAndNothingElse)
{
    auto key = from_hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    auto signature = from_hex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    EXPECT_TRUE(platform::verify_ed25519(key, "", signature));
    EXPECT_FALSE(platform::verify_ed25519(key, "x", signature));
    auto flipped = signature;
    flipped[10] = char(flipped[10] ^ 1);
    EXPECT_FALSE(platform::verify_ed25519(key, "", flipped));
    // A key is exactly 32 bytes and a signature exactly 64, so a length off by one must fail.
    EXPECT_FALSE(platform::verify_ed25519(key.substr(0, 31), "", signature));
    EXPECT_FALSE(platform::verify_ed25519(key, "", signature.substr(0, 63)));
    EXPECT_FALSE(platform::verify_ed25519(key + "x", "", signature));
}

TEST(Crypto, RandomBytes)
{
    auto a = platform::random_bytes(32);
    auto b = platform::random_bytes(32);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 32u);
    EXPECT_NE(*a, *b);
    // Asking for nothing is a success that holds an empty string, not a failure.
    EXPECT_EQ(platform::random_bytes(0), std::string());
}
