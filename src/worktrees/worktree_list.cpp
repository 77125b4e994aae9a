/*
 * Turns git's text output into worktree references and line counts, and finds the newest time
 * among several sources. The listing runs git in the project and hands the porcelain text to a
 * parser that carries the current folder from one line to the next. Nothing here reports an error:
 * a failed git run gives an empty list, and a malformed numstat line gives no value.
 */
#include "worktrees/worktree_list.h"

#include "base/ascii.h"
#include "platform/folder.h"
#include "worktrees/git_runner.h"

#include <algorithm>
#include <chrono>

namespace ostley::worktrees {

namespace {

    // Holds a value on every path, so the numstat parser dereferences it unchecked. The "-" that
    // git prints for a binary file counts as 0.
    std::optional<std::uint64_t> count_or_zero(std::string_view text)
    {
        if (text.starts_with('+'))
            text.remove_prefix(1);
        if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
            return 0;
        std::uint64_t value = 0;
        for (char c : text) {
            // Tests before multiplying, so the value cannot wrap: 18446744073709551615 still fits,
            // and one more gives 0.
            if (value > (UINT64_MAX - (c - '0')) / 10)
                return 0;
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
        }
        return value;
    }

}

std::vector<std::string_view> output_lines(std::string_view text)
{
    return text_lines(text);
}

bool in_trash_folder(std::string_view path)
{
    std::string slashed(path);
    std::ranges::replace(slashed, '\\', '/');
    // The closing slash is part of the match, so the trash folder's own path without one does not
    // count.
    return slashed.find("/.nestrel/trash/") != std::string::npos;
}

std::vector<WorktreeRef> parse_nestrel_worktrees(std::string_view porcelain)
{
    std::vector<WorktreeRef> copies;
    std::string current;
    for (auto line : output_lines(porcelain)) {
        if (line.starts_with("worktree ")) {
            current = line.substr(9);
        } else if (line.starts_with("branch ")) {
            auto branch = line.substr(7);
            while (branch.starts_with("refs/heads/"))
                branch.remove_prefix(11);
            if (!current.empty() && branch.size() >= 8 && branch.starts_with("nestrel/") && !in_trash_folder(current))
                copies.push_back(WorktreeRef { current, std::string(branch) });
            // A folder pairs with one branch line at most; a detached worktree has none, and the
            // next "worktree " line replaces its folder.
            current.clear();
        }
    }
    return copies;
}

std::vector<WorktreeRef> list_nestrel_worktrees(std::string_view project)
{
    auto listing = git_capture(project, { "worktree", "list", "--porcelain" });
    if (!listing)
        return {};
    return parse_nestrel_worktrees(*listing);
}

std::optional<NumstatLine> parse_numstat_line(std::string_view line)
{
    auto first = line.find('\t');
    if (first == std::string_view::npos)
        return std::nullopt;
    auto second = line.find('\t', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    // Only the first two tabs split, so "3\t1\ta.txt" gives 3, 1 and "a.txt", and later tabs stay
    // in the path.
    return NumstatLine {
        *count_or_zero(line.substr(0, first)),
        *count_or_zero(line.substr(first + 1, second - first - 1)),
        std::string(line.substr(second + 1)),
    };
}

std::int64_t latest_activity(
    std::int64_t running, std::vector<std::optional<std::int64_t>> const& extra, std::vector<std::filesystem::path> const& files)
{
    for (auto const& value : extra) {
        if (value)
            running = std::max(running, *value);
    }
    for (auto const& file : files) {
        auto status = platform::path_status(file);
        // Division drops the fraction: 1,999,999,999 ns counts as second 1.
        if (status && status->modified_ns >= 0)
            running = std::max<std::int64_t>(running, status->modified_ns / 1'000'000'000);
    }
    return running;
}

}
