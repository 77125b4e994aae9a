#pragma once

// minisign signatures of downloaded releases: the public key file and the signature file as the
// minisign tool writes them, checked with Ed25519. A signature is over the file itself ("Ed") or
// over its BLAKE2b-512 digest ("ED", the prehashed form); either way its key id must be the key's,
// and the global signature must cover the signature and its trusted comment.

#include "base/result.h"

#include <string>
#include <string_view>

namespace ostley::shell {

struct MinisignKey {
    std::string key_id; // 8 bytes
    std::string key;    // 32 bytes of Ed25519 public key
};

// Reads a public key given as the base64 text of a minisign public key file (its comment line and
// its key line), as the build's configuration holds it, or as the file's text itself.
Result<MinisignKey> read_minisign_key(std::string_view configured);

// Checks `signature` (a minisign signature file's text, or that text in base64) of `data` under
// `key`; the failure says why in words.
Result<void> verify_minisign(std::string_view data, std::string_view signature, MinisignKey const& key);

}
