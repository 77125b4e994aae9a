/*
 * Compiles the lines of an ignore file into regular expressions and decides with them whether a
 * project path may be shown. A guard pairs the resolved root with its rules in file order, and
 * each check walks a relative path against that guard from the top folder down. The built-in deny
 * list is asked first and does not depend on the ignore file. An ignore file that cannot be used
 * therefore leaves a guard without rules instead of an error; only an unusable root fails.
 */
#include "analysis/ignore_rules.h"

#include "analysis/text_rules.h"
#include "base/utf8.h"
#include "platform/fd.h"
#include "platform/folder.h"
#include "platform/system_error.h"
#include "worktrees/secret_paths.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>

namespace ostley::analysis {

namespace {

    bool is_ascii_alnum(char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }

    std::string translate_pattern(std::string_view pattern)
    {
        std::string expression = "(?i)^";
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            char c = pattern[i];
            if (c == '*') {
                if (i + 1 < pattern.size() && pattern[i + 1] == '*') {
                    if (i + 2 < pattern.size() && pattern[i + 2] == '/') {
                        expression += "(?:.*/)?";
                        i += 2;
                    } else {
                        expression += ".*";
                        i += 1;
                    }
                } else {
                    expression += "[^/]*";
                }
            } else if (c == '?') {
                expression += "[^/]";
            } else {
                // Every ASCII character but a letter or digit gets a backslash, which PCRE reads as
                // that character itself; characters beyond ASCII are literal as they stand.
                if (static_cast<unsigned char>(c) < 0x80 && !is_ascii_alnum(c))
                    expression += '\\';
                expression += c;
            }
        }
        expression += '$';
        return expression;
    }

    // An empty path gives one empty component, so the result is never empty. The components are
    // views into `path`, which must outlive them.
    std::vector<std::string_view> split_path(std::string_view path)
    {
        std::vector<std::string_view> components;
        std::size_t start = 0;
        while (true) {
            auto slash = path.find('/', start);
            components.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
            if (slash == std::string_view::npos)
                return components;
            start = slash + 1;
        }
    }

    // An unanchored rule sees only the last component, so "*.log" matches "a/b/x.log" through
    // "x.log". The expression carries its own ^ and $, so searching anywhere still means a match
    // of the whole text.
    bool rule_matches(IgnoreRule const& rule, std::string_view candidate, std::string_view last)
    {
        return rule.regex->matches_anywhere(rule.anchored ? candidate : last);
    }

}

std::optional<IgnoreRule> compile_ignore_line(std::string_view line)
{
    std::string_view pattern = trim_white_end(line);
    if (pattern.empty() || pattern.front() == '#')
        return std::nullopt;
    IgnoreRule rule;
    if (pattern.front() == '!') {
        rule.negate = true;
        pattern.remove_prefix(1);
    }
    if (pattern.empty())
        return std::nullopt;
    // The closing slash goes before the test for an inner one. "build/" thus stays unanchored and
    // matches a folder of that name at any depth.
    if (pattern.back() == '/') {
        rule.dir_only = true;
        pattern.remove_suffix(1);
    }
    if (pattern.empty())
        return std::nullopt;
    // Must be read before the leading slashes are stripped: "/build" becomes the pattern "build"
    // but stays anchored, so it matches at the root and not "src/build".
    rule.anchored = pattern.find('/') != std::string_view::npos;
    while (!pattern.empty() && pattern.front() == '/')
        pattern.remove_prefix(1);
    if (pattern.empty())
        return std::nullopt;
    auto regex = std::make_shared<platform::Regex const>(translate_pattern(pattern));
    // A pattern the regex library rejects costs only its own line; the other rules still apply.
    if (!regex->valid())
        return std::nullopt;
    rule.regex = std::move(regex);
    return rule;
}

std::vector<IgnoreRule> compile_ignore_text(std::string_view text)
{
    std::vector<IgnoreRule> rules;
    std::size_t start = 0;
    // The bound includes the size itself: after a closing newline one empty last line is read, and
    // it yields no rule.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (auto rule = compile_ignore_line(line))
            rules.push_back(std::move(*rule));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return rules;
}

Result<FsGuard> read_nestrelignore(std::string_view root)
{
    auto resolved = platform::real_path(std::string(root));
    if (!resolved)
        return fail(fmt::format("cannot open the workspace: {}", resolved.error().text));
    // A file given as the root would only fail later, in the system's words about some folder.
    if (!platform::is_folder(*resolved))
        return fail(fmt::format("cannot open the workspace: {} is a file, not a folder", std::string(root)));
    FsGuard guard { resolved->string(), {} };

    // Only a regular file of that name counts: a folder, a link or a FIFO planted there is passed over.
    auto folder = platform::open_folder_path(guard.root);
    if (!folder)
        return guard;
    // Opened relative to the folder descriptor, and its kind and size are then asked of the opened
    // file, so replacing the name in the meantime cannot change what was checked.
    auto file = platform::open_file_at(folder->get(), ".nestrelignore");
    if (!file)
        return guard;
    auto status = platform::status_of(file->get());
    if (!status || status->kind != platform::EntryKind::File)
        return guard;
    auto text = platform::read_up_to(file->get(), status->size);
    if (!text || !is_utf8(*text))
        return guard;
    guard.rules = compile_ignore_text(*text);
    return guard;
}

bool ignore_rules_match(std::vector<IgnoreRule> const& rules, std::vector<std::string_view> const& components,
    std::size_t count, bool is_folder)
{
    // With no components there is no last one to look at, and a count past the end would read
    // outside the vector.
    if (count == 0 || count > components.size())
        return false;
    std::string candidate;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            candidate += '/';
        candidate += components[i];
    }
    auto last = components[count - 1];
    bool ignored = false;
    // Runs through all the rules without stopping at a match. With "*.log" followed by
    // "!keep.log", "keep.log" is first ignored and then shown again; in the opposite order it
    // stays ignored.
    for (auto const& rule : rules) {
        // "build/" leaves a plain file named "build" alone.
        if (rule.dir_only && !is_folder)
            continue;
        if (rule_matches(rule, candidate, last))
            ignored = !rule.negate;
    }
    return ignored;
}

std::optional<std::string> secret_deny_check(FsGuard const& guard, std::string_view path, bool is_folder)
{
    // Asked before the ignore rules, so no "!" line can lift a built-in refusal.
    if (auto reason = worktrees::builtin_deny_reason(path, is_folder ? worktrees::EntryKind::Folder : worktrees::EntryKind::File))
        return reason;
    auto components = split_path(path);
    // Folders above the path first, so that a "!" line cannot bring back a path inside an ignored folder.
    for (std::size_t count = 1; count < components.size(); ++count)
        if (ignore_rules_match(guard.rules, components, count, true))
            return fmt::format("denied by .nestrelignore: {}", path);
    // For "a/b/c.txt" the loop has tested "a" and "a/b" as folders; only the full path is tested
    // with the caller's `is_folder`.
    if (ignore_rules_match(guard.rules, components, components.size(), is_folder))
        return fmt::format("denied by .nestrelignore: {}", path);
    return std::nullopt;
}

}
