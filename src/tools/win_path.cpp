/*
 * Rebuilds a Windows search path from persisted values and looks for files along a search path in
 * Windows or POSIX style. Raw values have their references expanded and are joined; a search path
 * is then split into absolute folders, and the finders join each folder with a name and put the
 * result to a file test. The finders and joiners receive registry, environment and file test as
 * function arguments, so Windows rules can run on another system.
 */
#include "tools/win_path.h"

#include "tools/search_path.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <span>

namespace ostley::tools {

namespace {

    bool is_separator(char c)
    {
        return c == '\\' || c == '/';
    }

    // A backslash is an ordinary file name character in POSIX style, so only `/` is cut there. The
    // root `/` becomes empty, which suits join_folder because it puts one separator back.
    std::string_view without_trailing_separators(std::string_view text, PathStyle style)
    {
        while (!text.empty() && (style == PathStyle::Windows ? is_separator(text.back()) : text.back() == '/'))
            text.remove_suffix(1);
        return text;
    }

    // Works on ASCII alone, whatever the locale, so the bytes of a UTF-8 sequence pass through
    // unchanged.
    char ascii_lower(char c)
    {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }

    bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (ascii_lower(a[i]) != ascii_lower(b[i]))
                return false;
        }
        return true;
    }

    // The last component of a folder spelled with either separator, and the text before its separator.
    std::pair<std::string_view, std::string_view> split_last_component(std::string_view folder)
    {
        auto at = folder.find_last_of("\\/");
        // Without a separator the whole text counts as the last component and the part before it
        // is empty.
        if (at == std::string_view::npos)
            return { {}, folder };
        return { folder.substr(0, at), folder.substr(at + 1) };
    }

    std::string_view trim_semicolons(std::string_view text)
    {
        while (!text.empty() && text.front() == ';')
            text.remove_prefix(1);
        while (!text.empty() && text.back() == ';')
            text.remove_suffix(1);
        return text;
    }

}

std::optional<std::string> registry_env_value(RegistryScope, std::string_view)
{
    return std::nullopt;
}

std::optional<std::string> decode_registry_text(std::u16string_view data, RegistryValueType type)
{
    if (type == RegistryValueType::Other)
        return std::nullopt;
    // Only trailing NULs go here; those between the strings of a multi-string are still needed, as
    // they become line feeds below.
    while (!data.empty() && data.back() == u'\0')
        data.remove_suffix(1);
    // Unpaired surrogates become U+FFFD rather than failing the whole value.
    std::string text;
    for (size_t i = 0; i < data.size(); ++i) {
        char32_t code = data[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < data.size() && data[i + 1] >= 0xDC00 && data[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600. The extra step of `i` keeps the second half from being read again
            // as an unpaired one.
            code = 0x10000 + ((code - 0xD800) << 10) + (data[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        if (code == 0 && type == RegistryValueType::MultiString)
            code = '\n';
        // g_unichar_to_utf8 may write up to six bytes and adds no terminator, hence the buffer
        // size and the explicit length.
        std::array<char, 6> bytes {};
        auto length = g_unichar_to_utf8(static_cast<gunichar>(code), bytes.data());
        text.append(bytes.data(), static_cast<size_t>(length));
    }
    if (text.empty())
        return std::nullopt;
    return text;
}

// Scans from one `%` to the next. With only B known, `%A%B%` first yields `%A`, then the second
// `%` opens the reference to B, so the result is `%A` followed by B's value. An empty name, as in
// `%%`, is never looked up, and a lone `%` is copied with the rest of the text.
std::string expand_env_refs(std::string_view text, EnvLookup const& lookup)
{
    std::string result;
    size_t position = 0;
    while (true) {
        auto open = text.find('%', position);
        if (open == std::string_view::npos) {
            result += text.substr(position);
            return result;
        }
        result += text.substr(position, open - position);
        auto close = text.find('%', open + 1);
        if (close == std::string_view::npos) {
            result += text.substr(open);
            return result;
        }
        auto name = text.substr(open + 1, close - open - 1);
        if (!name.empty()) {
            if (auto value = lookup(name)) {
                // The value goes in as it is and scanning resumes behind the reference, so a `%`
                // inside a value is not expanded again.
                result += *value;
                position = close + 1;
                continue;
            }
        }
        // The closing `%` may open the next reference.
        result += text.substr(open, close - open);
        position = close;
    }
}

std::optional<std::string> env_var_nonempty(std::string_view name)
{
    // std::getenv needs a terminated string, which a view does not promise.
    std::string key(name);
    char const* value = std::getenv(key.c_str());
    if (!value || !*value || !g_utf8_validate(value, -1, nullptr))
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> registry_env_lookup(
    std::string_view name, RegistryRead const& registry, EnvLookup const& env)
{
    auto value = registry(RegistryScope::User, name);
    if (!value)
        value = registry(RegistryScope::Machine, name);
    // Expansion uses `env` and not this function, so two persisted values that refer to each other
    // cannot recurse.
    if (value)
        return expand_env_refs(*value, env);
    return env(name);
}

std::optional<std::string> join_search_path(RegistryRead const& registry, EnvLookup const& env)
{
    EnvLookup lookup = [&](std::string_view name) { return registry_env_lookup(name, registry, env); };
    std::string joined;
    bool any = false;
    // Machine folders come first here, the reverse of the user-first order in registry_env_lookup.
    for (auto scope : { RegistryScope::Machine, RegistryScope::User }) {
        auto value = registry(scope, "Path");
        if (!value)
            continue;
        // Trimmed before joining so that one `;` stands between the scopes: `C:\A;` and `;C:\B`
        // give `C:\A;C:\B`. Semicolons that come out of an expanded reference stay, and
        // usable_entries drops the empty pieces they leave.
        auto expanded = expand_env_refs(trim_semicolons(*value), lookup);
        if (expanded.empty())
            continue;
        if (any)
            joined += ';';
        joined += expanded;
        any = true;
    }
    if (!any)
        return std::nullopt;
    return joined;
}

std::optional<std::string> join_search_path()
{
    // registry_env_value has no answer for either scope, so the result here is absent, not the
    // process's own search path.
    return join_search_path(registry_env_value, env_var_nonempty);
}

std::optional<std::string> usable_entry(std::string_view entry, PathStyle style)
{
    if (style == PathStyle::Posix) {
        // Only absolute folders: a relative entry would make the child's current folder decide.
        if (entry.empty() || entry.front() != '/')
            return std::nullopt;
        return std::string(entry);
    }
    while (!entry.empty() && entry.front() == '"')
        entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == '"')
        entry.remove_suffix(1);
    // The separator after the colon is required: `C:\Tools` passes, while `C:Tools` depends on the
    // drive's current folder and is refused. The size test keeps the index reads in range.
    bool drive = entry.size() >= 3 && entry[1] == ':' && is_separator(entry[2]);
    bool unc = entry.starts_with("\\\\");
    if (!drive && !unc)
        return std::nullopt;
    return std::string(entry);
}

std::vector<std::string> usable_entries(std::string_view search_path, PathStyle style)
{
    std::vector<std::string> entries;
    char separator = search_path_separator(style);
    size_t start = 0;
    // `<=` lets the empty piece after a final separator take its turn; usable_entry refuses it, as
    // it does the single empty piece of an empty search path.
    while (start <= search_path.size()) {
        auto at = search_path.find(separator, start);
        auto piece = search_path.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
        if (auto entry = usable_entry(piece, style))
            entries.push_back(std::move(*entry));
        if (at == std::string_view::npos)
            break;
        start = at + 1;
    }
    return entries;
}

std::string join_folder(std::string_view folder, std::string_view name, PathStyle style)
{
    // Cutting first avoids a doubled separator: `C:\` and `git.exe` give `C:\git.exe`, and the
    // POSIX root with `bash` gives `/bash`.
    std::string joined(without_trailing_separators(folder, style));
    joined += style == PathStyle::Windows ? '\\' : '/';
    joined += name;
    return joined;
}

bool path_is_file(std::string_view path)
{
    std::string text(path);
    struct stat info { };
    if (::stat(text.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
        return true;
    if (::lstat(text.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode))
        return true;
    return false;
}

bool is_executable_file(std::string_view path)
{
    std::string text(path);
    struct stat info { };
    // The regular-file test is needed besides access(), since a folder with its search bit set
    // also passes X_OK.
    if (::stat(text.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return ::access(text.c_str(), X_OK) == 0;
}

bool is_windowsapps_dir(std::string_view folder)
{
    auto trimmed = without_trailing_separators(folder, PathStyle::Windows);
    if (trimmed.empty())
        return false;
    // Folds case and separators so that `C:/Users/me/AppData/Local/Microsoft/WindowsApps/` matches
    // the lower-case backslash suffix below.
    std::string normal;
    for (char c : trimmed)
        normal += c == '/' ? '\\' : ascii_lower(c);
    constexpr std::string_view suffix = "\\microsoft\\windowsapps";
    // 22 is the length of the suffix itself; the two must change together.
    return normal.size() >= 22 && normal.ends_with(suffix);
}

std::optional<std::string> find_program_on_path(
    std::string_view name, std::string_view search_path, FileTest const& is_file, PathStyle style)
{
    static constexpr std::array<std::string_view, 4> windows_extensions { ".exe", ".cmd", ".bat", ".com" };
    static constexpr std::array<std::string_view, 1> no_extension { "" };
    auto extensions = style == PathStyle::Windows ? std::span<std::string_view const>(windows_extensions)
                                                  : std::span<std::string_view const>(no_extension);
    // Folders are the outer loop, so a `.com` in an earlier folder wins over an `.exe` in a later
    // one. Within one folder the order of the extension list decides.
    for (auto const& entry : usable_entries(search_path, style)) {
        for (auto extension : extensions) {
            auto candidate = join_folder(entry, std::string(name) + std::string(extension), style);
            if (is_file(candidate))
                return candidate;
        }
    }
    return std::nullopt;
}

std::vector<PathHit> find_all_on_path(
    std::string_view file_name, std::string_view search_path, FileTest const& is_file, PathStyle style)
{
    std::vector<PathHit> hits;
    for (auto const& entry : usable_entries(search_path, style)) {
        // A hit in such a folder is marked, not dropped; what to do with it is left to the caller.
        bool windowsapps = style == PathStyle::Windows && is_windowsapps_dir(entry);
        auto candidate = join_folder(entry, file_name, style);
        if (is_file(candidate))
            hits.push_back({ std::move(candidate), windowsapps });
    }
    return hits;
}

std::vector<std::string> git_roots_on_path(std::string_view search_path, FileTest const& is_file)
{
    std::vector<std::string> roots;
    for (auto const& entry : usable_entries(search_path, PathStyle::Windows)) {
        if (!is_file(join_folder(entry, "git.exe")))
            continue;
        // `folder`, `parent` and `root` are views into `entry`, valid for this pass of the loop
        // only; emplace_back makes the copy that outlives it.
        auto folder = without_trailing_separators(entry, PathStyle::Windows);
        auto [parent, last] = split_last_component(folder);
        if (!equals_ignoring_ascii_case(last, "bin") && !equals_ignoring_ascii_case(last, "cmd"))
            continue;
        if (folder.find_last_of("\\/") == std::string_view::npos)
            continue;
        std::string_view root = parent;
        // Goes up one more level for `mingw64\bin`: `C:\Git\mingw64\bin` gives the root `C:\Git`,
        // as `C:\Git\cmd` does after a single step.
        auto [grandparent, parent_name] = split_last_component(parent);
        if (equals_ignoring_ascii_case(parent_name, "mingw64") && parent.find_last_of("\\/") != std::string_view::npos)
            root = grandparent;
        // A folder layout that fits is not enough, the root must also pass has_git_bash. Roots are
        // not made unique, so `cmd` and `bin` of one install can list it twice.
        if (has_git_bash(root, is_file))
            roots.emplace_back(root);
    }
    return roots;
}

std::optional<std::string> find_under_roots(std::vector<std::string> const& roots,
    std::vector<std::string> const& relative_paths, FileTest const& is_file, PathStyle style)
{
    // All relative paths are tried under one root before the next root, so the order of the roots
    // outweighs the order of the paths.
    for (auto const& root : roots) {
        for (auto const& relative : relative_paths) {
            auto candidate = join_folder(root, relative, style);
            if (is_file(candidate))
                return candidate;
        }
    }
    return std::nullopt;
}

}
