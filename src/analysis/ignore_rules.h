#pragma once

// What the user may be shown of a project: version-control and credential folders never, files
// that usually hold secrets never, and whatever the project's `.nestrelignore` excludes. The rules
// are read afresh for every request and shared by nothing.

#include "base/result.h"
#include "platform/regex.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::analysis {

// One usable line of `.nestrelignore`.
struct IgnoreRule {
    std::shared_ptr<platform::Regex const> regex; // case-insensitive, anchored at both ends
    bool negate { false }; // the line began with "!"
    bool dir_only { false }; // the line ended with "/"
    bool anchored { false }; // the pattern holds a "/": matched against the whole path
};

// A project root (canonical) with its ignore rules, in file order.
struct FsGuard {
    std::string root;
    std::vector<IgnoreRule> rules;
};

// Fails with "cannot open the workspace: " and the system's text when the root cannot be
// canonicalised. A missing, unreadable, linked or non-UTF-8 `.nestrelignore` gives no rules.
Result<FsGuard> read_nestrelignore(std::string_view root);

std::optional<IgnoreRule> compile_ignore_line(std::string_view line);
std::vector<IgnoreRule> compile_ignore_text(std::string_view text);

// Whether the path made of the first `count` components is ignored: the last matching rule decides.
bool ignore_rules_match(std::vector<IgnoreRule> const& rules, std::vector<std::string_view> const& components,
    std::size_t count, bool is_folder);

// Nothing when the normalised relative path may be shown, else the refusal text: the built-in deny
// list of worktrees/secret_paths.h first, then the ignore rules.
std::optional<std::string> secret_deny_check(FsGuard const& guard, std::string_view path, bool is_folder);

}
