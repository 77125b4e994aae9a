#pragma once

// The built-in deny list of the read-only file views: version-control and credential folders at any
// depth, and files that usually hold secrets (.env*, keys, certificates, credential files). Anything
// that shows project files to the page (the guarded file view, the task diff) asks this first.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::worktrees {

enum class EntryKind : std::uint8_t { File, Folder };

// The refusal text for a relative path with "/" separators, or nothing when it may be shown:
// "denied: <path> is version-control or credential internals" for a component such as .git or .ssh;
// "denied: <path> matches the built-in secret deny list (.env*, keys, pem)" for a secret file name.
std::optional<std::string> builtin_deny_reason(std::string_view path, EntryKind kind);

}
