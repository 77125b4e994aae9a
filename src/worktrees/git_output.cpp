/*
 * Takes apart text that git has printed, and reads small text files whole. The parsers work on
 * views of the caller's text but return strings of their own, so the results outlive the input.
 * Input of the wrong shape gives an empty result and no error.
 */
#include "worktrees/git_output.h"

#include "base/unicode_text.h"
#include "platform/read_file.h"
#include "tools/text.h"

#include <charconv>
#include <filesystem>

namespace ostley::worktrees {

namespace {

    constexpr char unit_separator = '\x1f';

    // The whole text has to be a number that fits: "1700000000" and "+1700000000" give the same
    // value, while "12x", " 12", an empty text and an overflowing number give 0. from_chars takes
    // no plus sign, hence the step that removes it.
    std::int64_t parse_time(std::string_view text)
    {
        if (!text.empty() && text.front() == '+')
            text.remove_prefix(1);
        std::int64_t value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || error != std::errc {} || end != text.data() + text.size())
            return 0;
        return value;
    }

}

std::optional<CommitInfo> parse_commit_line(std::string_view line)
{
    auto first = line.find(unit_separator);
    if (first == std::string_view::npos)
        return std::nullopt;
    auto second = line.find(unit_separator, first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    auto rest = line.substr(second + 1);
    // When no third separator follows, find gives npos and substr keeps the whole rest; otherwise
    // the time ends there and later fields are ignored.
    rest = rest.substr(0, rest.find(unit_separator));
    return CommitInfo {
        std::string(line.substr(0, first)),
        std::string(line.substr(first + 1, second - first - 1)),
        parse_time(rest),
    };
}

// git lists the main worktree first, so the first match is the answer even when the call was made
// from a linked worktree. The 9 is the length of "worktree " with its blank.
std::optional<std::string> main_worktree_path(std::string_view porcelain)
{
    for (auto line : tools::split_lines(porcelain)) {
        if (line.starts_with("worktree "))
            return std::string(line.substr(9));
    }
    return std::nullopt;
}

// A worktree with a detached HEAD has no branch line, so the list can be shorter than the number
// of worktrees and must not be paired with them by position.
std::vector<std::string> worktree_branch_names(std::string_view porcelain)
{
    constexpr std::string_view prefix = "branch refs/heads/";
    std::vector<std::string> names;
    for (auto line : tools::split_lines(porcelain)) {
        if (line.starts_with(prefix))
            names.emplace_back(line.substr(prefix.size()));
    }
    return names;
}

std::optional<std::array<std::string, 3>> split_three_fields(std::string_view line)
{
    std::array<std::string, 3> fields;
    for (std::size_t i = 0; i < 3; ++i) {
        auto blank = line.find(' ');
        if (blank == std::string_view::npos) {
            // Only the third field may end with the line. "a b" stops here with nothing, "a b c d"
            // gives a, b and c, and "a b " gives an empty third field, as does a tree that git
            // prints as nothing.
            if (i < 2)
                return std::nullopt;
            fields[i] = std::string(line);
            break;
        }
        fields[i] = std::string(line.substr(0, blank));
        line.remove_prefix(blank + 1);
    }
    return fields;
}

std::optional<std::string> read_text_in(std::string_view folder, std::string_view name)
{
    // name has to be relative, because joining an absolute path would replace the folder.
    auto text = platform::read_whole_file(std::filesystem::path(folder) / std::filesystem::path(name));
    // A NUL byte makes the text no text, as the git files read here never hold one.
    if (!text || !is_valid_utf8(*text) || text->find('\0') != std::string::npos)
        return std::nullopt;
    return text;
}

}
