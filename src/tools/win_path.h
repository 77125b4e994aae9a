#pragma once

#include "tools/probes.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::tools {

// The two scopes of persisted environment variables: the machine's and the user's.
enum class RegistryScope {
    Machine,
    User,
};

// Reads one persisted environment value (a string value, not expanded); absent when missing or empty.
using RegistryRead = std::function<std::optional<std::string>(RegistryScope scope, std::string_view name)>;

// The kinds of registry value that hold text.
enum class RegistryValueType {
    String,
    ExpandString,
    MultiString,
    Other,
};

// This machine has no registry: every value is absent.
std::optional<std::string> registry_env_value(RegistryScope scope, std::string_view name);

// The text of a registry value's UTF-16 data: trailing NULs dropped, a multi-string's NULs made line
// feeds; absent for other types and for an empty text.
std::optional<std::string> decode_registry_text(std::u16string_view data, RegistryValueType type);

// Replaces each %NAME% whose name the lookup knows; unknown references stay as written.
std::string expand_env_refs(std::string_view text, EnvLookup const& lookup);

// The process environment's value, absent when unset, not valid UTF-8 or empty.
std::optional<std::string> env_var_nonempty(std::string_view name);

// A reference inside a registry value: the user's, then the machine's persisted value (expanded with the
// process environment), else the process environment's own.
std::optional<std::string> registry_env_lookup(
    std::string_view name, RegistryRead const& registry, EnvLookup const& env);

// The search path a freshly started process would get, rebuilt from both scopes' `Path` values.
std::optional<std::string> join_search_path(RegistryRead const& registry, EnvLookup const& env);
std::optional<std::string> join_search_path();

// The entry without its surrounding quotes when it is an absolute folder; absent for everything else
// (empty, `.`, relative, an unexpanded reference at its start).
std::optional<std::string> usable_entry(std::string_view entry, PathStyle style = PathStyle::Windows);
std::vector<std::string> usable_entries(std::string_view search_path, PathStyle style = PathStyle::Windows);

// The folder without trailing separators, one separator, then the name.
std::string join_folder(std::string_view folder, std::string_view name, PathStyle style = PathStyle::Windows);

// The default Windows file test: anything that is not a folder (links followed), or an entry that is
// neither a folder nor a link itself.
bool path_is_file(std::string_view path);

// The test for a program here: a regular file (links followed) that this process may execute.
bool is_executable_file(std::string_view path);

bool is_windowsapps_dir(std::string_view folder);

// A bare program name along the search path; on Windows with `.exe`, `.cmd`, `.bat`, `.com` in each folder.
std::optional<std::string> find_program_on_path(
    std::string_view name, std::string_view search_path, FileTest const& is_file, PathStyle style = PathStyle::Windows);

struct PathHit {
    std::string path;
    bool windowsapps { false };

    bool operator==(PathHit const&) const = default;
};

// Every folder of the search path that holds the file, in order.
std::vector<PathHit> find_all_on_path(std::string_view file_name, std::string_view search_path, FileTest const& is_file,
    PathStyle style = PathStyle::Windows);

// Git for Windows install folders derived from `git.exe` in `cmd`, `bin` or `mingw64\bin` folders.
std::vector<std::string> git_roots_on_path(std::string_view search_path, FileTest const& is_file);

// The first root joined with a relative path that passes the file test.
std::optional<std::string> find_under_roots(std::vector<std::string> const& roots,
    std::vector<std::string> const& relative_paths, FileTest const& is_file, PathStyle style = PathStyle::Windows);

}
