/*
 * Reads one session file and condenses it into times, token counts, cost, checks and written
 * files. Each shell command found in the messages is split into segments; the first segment that
 * runs a check is cleaned, classified by check_kind and merged into one entry for its kind.
 * Commands are redacted before they are shortened for display. The helpers for splitting return
 * views into the text they are given, so that text has to stay alive while the pieces are used.
 */
#include "sessions/session_overview.h"

#include "json/reader.h"
#include "platform/regex.h"
#include "platform/regular_files.h"
#include "sessions/redact.h"
#include "sessions/session_id.h"
#include "sessions/session_store.h"
#include "sessions/text_chars.h"
#include "sessions/tool_calls.h"
#include "sessions/transcript_text.h"
#include "base/unicode_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace ostley::sessions {

namespace {

// Counted in Unicode scalars after redaction; a longer command gets an ellipsis on top of these.
constexpr std::size_t CommandCharacters = 80;

// Compared with the first word of a segment only. Without this list "grep jest package.json" would
// count as a test run, because check_kind accepts a tool name at any position.
constexpr std::array<std::string_view, 12> ReadOnlyCommands { "cat", "sed", "awk", "grep", "echo", "head", "tail", "less", "find", "which", "rg", "ls" };

struct Tool {
    std::string_view word;
    std::string_view kind;
};
// A tool name that is enough by itself, wherever it stands among the words: "npx vitest" and
// "python -m pytest" are both "tests".
constexpr std::array<Tool, 18> CheckTools { {
    { "pytest", "tests" }, { "vitest", "tests" }, { "jest", "tests" }, { "mocha", "tests" }, { "rspec", "tests" }, { "phpunit", "tests" },
    { "unittest", "tests" }, { "ruff", "lint" }, { "eslint", "lint" }, { "flake8", "lint" }, { "pylint", "lint" }, { "rubocop", "lint" },
    { "golangci-lint", "lint" }, { "biome", "lint" }, { "clippy", "lint" }, { "mypy", "types" }, { "pyright", "types" }, { "tsc", "types" },
} };

// A subcommand that means a check only directly after one of its runners, or after the runner and
// "run". Words such as "test" and "build" are too common to count alone: "make build" gives
// nothing.
struct RunnerCheck {
    std::string_view subcommand;
    std::string_view kind;
    std::vector<std::string_view> runners;
};

std::vector<RunnerCheck> const& runner_checks()
{
    static std::vector<RunnerCheck> const table {
        { "test", "tests", { "npm", "pnpm", "yarn", "bun", "cargo", "go", "deno", "rails", "playwright" } },
        { "lint", "lint", { "npm", "pnpm", "yarn", "bun" } },
        { "typecheck", "types", { "npm", "pnpm", "yarn", "bun" } },
        { "check", "types", { "cargo" } },
        { "build", "build", { "npm", "pnpm", "yarn", "bun", "cargo", "go", "vite", "next", "gradle" } },
        { "type-check", "types", { "npm", "pnpm", "yarn", "bun" } },
    };
    return table;
}

// "||" is consumed here as a separator, so a "|" still left in a segment is a pipe, and
// check_segment can cut at the first one.
platform::Regex const& separator_pattern()
{
    static platform::Regex const pattern(R"(&&|\|\||;|\n)");
    return pattern;
}

platform::Regex const& redirection_pattern()
{
    static platform::Regex const pattern(R"(\s*\d?>&\d|\s*\d?>\s*/dev/null)");
    return pattern;
}

platform::Regex const& install_pattern()
{
    static platform::Regex const pattern(R"(\b(npm|pnpm|yarn|bun) (install|i|ci|add)\b|\bpip3? install\b|\b(cargo|gem|bundle|brew|go) (install|get)\b)");
    return pattern;
}

// Returns the text between the matches, always at least one piece. Neighbouring separators give
// empty pieces, which callers have to expect; check_segment skips them for having no words.
std::vector<std::string_view> split_at_matches(platform::Regex const& pattern, std::string_view text)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t from = 0;
    while (from <= text.size()) {
        auto match = pattern.find(text, from);
        if (!match)
            break;
        pieces.push_back(text.substr(start, match->start - start));
        start = match->end;
        // After an empty match the search moves on by one byte, since starting again at the same
        // place would find it forever.
        from = match->end > match->start ? match->end : match->end + 1;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

std::string without_matches(platform::Regex const& pattern, std::string_view text)
{
    std::string out;
    for (auto piece : split_at_matches(pattern, text))
        out.append(piece);
    return out;
}

std::vector<std::string_view> words_of(std::string_view text)
{
    std::vector<std::string_view> words;
    // npos means that no word is open. A word still open at the end of the text is added after the
    // loop.
    std::size_t start = std::string_view::npos;
    for (std::size_t at = 0; at < text.size();) {
        auto c = char_at(text, at);
        bool space = is_unicode_white_space(c.value);
        if (space && start != std::string_view::npos) {
            words.push_back(text.substr(start, at - start));
            start = std::string_view::npos;
        } else if (!space && start == std::string_view::npos) {
            start = at;
        }
        at += c.length;
    }
    if (start != std::string_view::npos)
        words.push_back(text.substr(start));
    return words;
}

// Follows the keys one level at a time and gives null at the first one missing. The result points
// into `document`.
json::Value const* at_pointer(json::Value const& document, std::initializer_list<std::string_view> keys)
{
    json::Value const* at = &document;
    for (auto key : keys) {
        at = at->find(key);
        if (!at)
            return nullptr;
    }
    return at;
}

// A non-negative whole number written without a fraction or an exponent (the reader keeps only
// those as unsigned integers).
std::optional<std::uint64_t> whole_number(json::Value const* value)
{
    if (!value || value->kind() != json::Kind::PosInt)
        return std::nullopt;
    return value->as_u64();
}

struct CheckSegment {
    std::string kind;
    std::string text;
};

// The first segment of a shell command that runs a check, cleaned: before any pipe, without
// redirections of its output to a descriptor or to /dev/null.
std::optional<CheckSegment> check_segment(std::string_view command)
{
    // Traced for "cd app && npm test 2>&1 | tail -5": "cd app" is no check; the second segment
    // loses the pipe and "2>&1", leaves "npm test" and is returned as "tests". Segments after the
    // first check are not looked at.
    for (auto segment : split_at_matches(separator_pattern(), command)) {
        segment = segment.substr(0, segment.find('|'));
        // The copy is made within this expression because trim_unicode returns a view of a
        // temporary string. `words` in turn points into `cleaned`.
        auto cleaned = std::string(trim_unicode(without_matches(redirection_pattern(), segment)));
        auto words = words_of(cleaned);
        // Installing a tool is not running it: "npm install jest" contains the word "jest" but is
        // skipped.
        if (words.empty() || std::ranges::find(ReadOnlyCommands, words.front()) != ReadOnlyCommands.end()
            || install_pattern().matches_anywhere(cleaned))
            continue;
        if (auto kind = check_kind(words))
            return CheckSegment { std::move(*kind), std::move(cleaned) };
    }
    return std::nullopt;
}

std::string shown_command(std::string_view cleaned)
{
    // Redaction comes before the cut: a token cut short at the limit could become too short for
    // the patterns and be shown in part.
    auto redacted = redact_secrets(cleaned);
    if (scalar_count(redacted) <= CommandCharacters)
        return redacted;
    return fmt::format("{}\u2026", scalar_prefix(redacted, CommandCharacters));
}

}

// Tries each word from left to right, first as a tool and then as a runner, and the earliest hit
// wins. "cargo clippy" is "lint": "cargo" has no "clippy" entry in the table, but the next word is
// a tool.
std::optional<std::string> check_kind(std::vector<std::string_view> const& words)
{
    for (std::size_t i = 0; i < words.size(); ++i) {
        for (auto const& tool : CheckTools) {
            if (words[i] == tool.word)
                return std::string(tool.kind);
        }
        std::optional<std::string_view> subcommand;
        // Looks past "run", so "npm run lint" and "npm lint" are treated alike. A "run" with
        // nothing after it leaves no subcommand.
        if (i + 1 < words.size())
            subcommand = words[i + 1] == "run" ? (i + 2 < words.size() ? std::optional(words[i + 2]) : std::nullopt) : std::optional(words[i + 1]);
        if (!subcommand)
            continue;
        for (auto const& check : runner_checks()) {
            if (*subcommand == check.subcommand && std::ranges::find(check.runners, words[i]) != check.runners.end())
                return std::string(check.kind);
        }
    }
    return std::nullopt;
}

HistoryOverview build_history_overview(std::string_view id)
{
    HistoryOverview overview;
    auto folder = agent_sessions_dir();
    // Checked before the id becomes part of a path: the permitted characters include neither "/"
    // nor ".", so the name cannot lead out of the folder.
    if (!is_session_id(id) || !folder)
        return overview;
    json::Value document;
    if (auto text = platform::read_regular_file(*folder / fmt::format("{}.json", id))) {
        if (auto parsed = json::parse_value(*text))
            document = std::move(*parsed);
    }
    json::Array messages;
    if (auto const* list = document.find("messages"); list && list->is_array())
        messages = list->as_array();
    std::string cwd = document.find("cwd") && document.find("cwd")->is_string() ? document.find("cwd")->as_string() : std::string();

    overview.started_ms = whole_number(at_pointer(document, { "createdAt" }));
    overview.ended_ms = whole_number(at_pointer(document, { "updatedAt" }));
    overview.input_tokens = whole_number(at_pointer(document, { "usage", "inputTokens" }));
    overview.output_tokens = whole_number(at_pointer(document, { "usage", "outputTokens" }));
    if (auto const* cost = at_pointer(document, { "usage", "costUsd" }); cost && cost->is_number())
        overview.cost_usd = cost->as_f64();

    for (auto const& call : bash_calls(messages)) {
        auto segment = check_segment(call.command);
        if (!segment)
            continue;
        // One entry per kind, in the order the kinds first appear. A failed "npm test" followed by
        // a passing "cargo test" leaves a single "tests" entry showing "cargo test", ok, with 2
        // runs.
        auto known = std::ranges::find(overview.checks, segment->kind, &CheckRun::kind);
        if (known == overview.checks.end()) {
            // The outcome belongs to the whole call, not to the single segment that was
            // recognised.
            overview.checks.push_back({ segment->kind, shown_command(segment->text), !call.failed, 1 });
        } else {
            known->command = shown_command(segment->text);
            known->ok = !call.failed;
            ++known->runs;
        }
    }
    overview.writes = successful_tool_calls(messages, cwd);
    return overview;
}

}
