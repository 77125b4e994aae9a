/*
 * Reads minisign key and signature texts and checks downloaded data against them. Both public
 * functions take their input through file_text and lines_of and insist on exact line counts and
 * decoded lengths, so a malformed text ends in an error before any cryptographic check.
 * verify_minisign needs the key from read_minisign_key and checks two signatures in turn: the one
 * over the data, then the one that binds the trusted comment to it.
 */
#include "shell/update_signature.h"

#include "base/ascii.h"
#include "platform/crypto.h"

#include <fmt/format.h>

#include <optional>
#include <vector>

namespace ostley::shell {

namespace {

    constexpr std::string_view untrusted_prefix = "untrusted comment:";
    constexpr std::string_view trusted_prefix = "trusted comment: ";

    // The file's lines without the blank ones its end may carry.
    std::vector<std::string_view> lines_of(std::string_view text)
    {
        auto lines = text_lines(text);
        // The callers demand exactly 2 or 4 lines, which a blank line at the end would upset.
        while (!lines.empty() && lines.back().empty())
            lines.pop_back();
        return lines;
    }

    std::string_view trimmed(std::string_view text)
    {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
            text.remove_suffix(1);
        return text;
    }

    // A file's text given as itself (it starts with its untrusted comment) or in base64.
    std::optional<std::string> file_text(std::string_view given)
    {
        auto text = trimmed(given);
        if (text.starts_with(untrusted_prefix))
            return std::string(text);
        auto decoded = platform::base64_decode(text);
        if (!decoded || !decoded->starts_with(untrusted_prefix))
            return std::nullopt;
        return decoded;
    }

    // minisign shows a key id as the hexadecimal of its 8 bytes read as a little-endian number.
    std::string key_id_text(std::string_view id)
    {
        std::string text;
        // Walks from the last byte to the first: the bytes 01 to 08 print as 0807060504030201.
        for (auto it = id.rbegin(); it != id.rend(); ++it)
            text += fmt::format("{:02X}", static_cast<unsigned char>(*it));
        return text;
    }

}

Result<MinisignKey> read_minisign_key(std::string_view configured)
{
    // The lines are views into `text`, which must outlive them.
    auto text = file_text(configured);
    auto lines = text ? lines_of(*text) : std::vector<std::string_view> {};
    std::optional<std::string> raw;
    if (lines.size() == 2)
        raw = platform::base64_decode(trimmed(lines[1]));
    // 2 bytes of algorithm, 8 of key id and 32 of key make 42. A text of the wrong form also ends
    // here, as `raw` is then empty.
    if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed")
        return fail("This build has no minisign public key to check releases with, so it takes no updates.");
    return MinisignKey { raw->substr(2, 8), raw->substr(10, 32) };
}

Result<void> verify_minisign(std::string_view data, std::string_view signature, MinisignKey const& key)
{
    auto text = file_text(signature);
    auto lines = text ? lines_of(*text) : std::vector<std::string_view> {};
    std::optional<std::string> raw;
    std::optional<std::string> global;
    if (lines.size() == 4 && lines[2].starts_with(trusted_prefix)) {
        raw = platform::base64_decode(trimmed(lines[1]));
        global = platform::base64_decode(trimmed(lines[3]));
    }
    // The first signature carries its algorithm and key id, 2 + 8 + 64 = 74 bytes; the global one
    // is the bare 64.
    if (!raw || raw->size() != 74 || !global || global->size() != 64)
        return fail("The update's signature is not a minisign signature.");
    auto algorithm = raw->substr(0, 2);
    if (algorithm != "Ed" && algorithm != "ED")
        return fail("The update's signature uses an algorithm other than Ed25519.");
    auto key_id = raw->substr(2, 8);
    // The ids serve to name both keys in the message; a matching id proves nothing until the check
    // under key.key passes.
    if (key_id != key.key_id)
        return fail(fmt::format("The update is signed with the key {}, not with this build's release-signing key {}.", key_id_text(key_id),
            key_id_text(key.key_id)));
    auto signed_bytes = raw->substr(10, 64);
    // Declared outside the block because `data` becomes a view of it and is read after the block
    // ends.
    std::string digest;
    if (algorithm == "ED") {
        digest = platform::blake2b_512(data);
        if (digest.empty())
            return fail("The update's digest could not be computed.");
        data = digest;
    }
    if (!platform::verify_ed25519(key.key, data, signed_bytes))
        return fail("The update's signature does not verify under this build's release-signing key.");
    auto comment = lines[2].substr(trusted_prefix.size());
    // The signed text is the 64 signature bytes followed by the comment without its prefix, so a
    // comment changed or taken from another signature fails.
    if (!platform::verify_ed25519(key.key, signed_bytes + std::string(comment), *global))
        return fail("The trusted comment of the update's signature does not verify under this build's release-signing key.");
    return {};
}

}
