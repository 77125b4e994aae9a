/*
 * Decides from the text of a path alone, without touching the disk, whether it must be refused.
 * Every component is compared with the folder names, and for a file the last component is also
 * held against the secret file names.
 */
#include "worktrees/secret_paths.h"

#include <fmt/format.h>

#include <array>

namespace ostley::worktrees {

namespace {

    // The names are ASCII, and no character outside ASCII lower-cases onto these letters, so ASCII
    // lower-casing decides exactly as full Unicode lower-casing would.
    std::string ascii_lower(std::string_view text)
    {
        std::string out(text);
        for (auto& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return out;
    }

    bool internals_folder(std::string_view component)
    {
        // Whole components are compared, so ".GIT" matches after lower-casing but ".github" does
        // not.
        static constexpr std::array names { ".git", ".hg", ".svn", ".ssh", ".aws", ".gnupg" };
        auto lower = ascii_lower(component);
        for (auto name : names)
            if (lower == name)
                return true;
        return false;
    }

    bool secret_file_name(std::string_view name)
    {
        static constexpr std::array endings { ".pem", ".key", ".p12", ".pfx", ".jks", ".ppk", ".keystore", ".kdbx" };
        static constexpr std::array exact { ".netrc", ".npmrc", ".pgpass", ".pypirc", "credentials", "credentials.json" };
        static constexpr std::array key_files { "id_rsa", "id_dsa", "id_ecdsa", "id_ed25519" };
        auto lower = ascii_lower(name);
        // A prefix test, so ".env.local" and ".envrc" are refused along with ".env".
        if (lower.starts_with(".env"))
            return true;
        for (auto ending : endings)
            if (lower.ends_with(ending))
                return true;
        for (auto word : exact)
            if (lower == word)
                return true;
        // Also by prefix: "id_rsa_work" and the public half "id_rsa.pub" both match.
        for (auto start : key_files)
            if (lower.starts_with(start))
                return true;
        return false;
    }

}

std::optional<std::string> builtin_deny_reason(std::string_view path, EntryKind kind)
{
    std::string_view last;
    std::size_t start = 0;
    // The "<=" lets the loop take the empty component of an empty path or after a trailing slash.
    // When no slash is left, end is path.size(), so start moves past it and the loop ends.
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        auto component = path.substr(start, end - start);
        if (internals_folder(component))
            return fmt::format("denied: {} is version-control or credential internals", path);
        last = component;
        start = end + 1;
    }
    // This waits until the loop is done, as only then is the last component known;
    // "src/server.pem" leaves "server.pem" here.
    if (kind == EntryKind::File && secret_file_name(last))
        return fmt::format("denied: {} matches the built-in secret deny list (.env*, keys, pem)", path);
    return std::nullopt;
}

}
