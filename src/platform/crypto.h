#pragma once

// The cryptography the program needs, over OpenSSL: SHA-256, BLAKE2b-512, Ed25519 signature checks,
// standard base64 and the system's secure random source.

#include "base/result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);
std::string sha256_hex(std::string_view bytes); // 64 lower-case hexadecimal digits

// BLAKE2b with its full 64-byte output (RFC 7693), as minisign's prehashed signatures use it; empty
// only when OpenSSL cannot compute it.
std::string blake2b_512(std::string_view bytes);

// Standard base64 (RFC 4648, `+` and `/`) with "=" padding.
std::string base64_encode(std::string_view bytes);
// Strict: the length must be a multiple of 4, padding is required, only the last one or two
// characters may be "=", and bits past the end of the data must be zero. Nothing on any fault.
std::optional<std::string> base64_decode(std::string_view text);

// True only when `signature` (64 bytes) is a valid Ed25519 signature (RFC 8032) of `message` under
// `public_key` (32 bytes). Keys and signatures of any other length fail.
bool verify_ed25519(std::string_view public_key, std::string_view message, std::string_view signature);

// `count` bytes from the system's cryptographic random source, or the reason it failed. The program's
// one random source: tokens, keys, PKCE values and UUIDs all come from here.
Result<std::string> random_bytes(std::size_t count);

// A version-4 UUID from the random source.
Result<std::string> random_uuid();

}
