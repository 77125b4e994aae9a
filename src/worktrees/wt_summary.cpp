#include "worktrees/wt_summary.h"

#include "base/parallel.h"
#include "platform/folder.h"
#include "platform/read_file.h"
#include "worktrees/task_meta.h"
#include "worktrees/git_output.h"
#include "worktrees/git_runner.h"
#include "worktrees/worktree_list.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iterator>
#include <map>

namespace ostley::worktrees {

namespace {

    namespace fs = std::filesystem;

    constexpr std::uint64_t line_count_limit = 2'097'152;

    // The text of a git run that exited with 0.
    std::optional<std::string> git_text(std::string_view folder, GitArgs const& args)
    {
        auto run = git_status_output(folder, args);
        if (!run || run->first != 0)
            return std::nullopt;
        return std::move(run->second);
    }

    void add_numstat(std::vector<FileStat>& stats, std::optional<std::string> const& text)
    {
        if (!text)
            return;
        for (auto line : output_lines(*text)) {
            if (auto parsed = parse_numstat_line(line))
                stats.push_back(FileStat { parsed->added, parsed->deleted, std::move(parsed->path) });
        }
    }

    // LF bytes, plus one for a last line without LF; 0 for a binary, unreadable or too large file.
    std::uint64_t count_lines(fs::path const& file)
    {
        auto status = platform::path_status(file);
        if (!status || status->kind != platform::EntryKind::File || status->size > line_count_limit)
            return 0;
        auto read = platform::read_whole_file(file);
        if (!read || read->find('\0') != std::string::npos)
            return 0;
        auto const& bytes = *read;
        auto lines = static_cast<std::uint64_t>(std::ranges::count(bytes, '\n'));
        if (!bytes.empty() && bytes.back() != '\n')
            ++lines;
        return lines;
    }

    std::optional<std::int64_t> parse_signed(std::string_view text)
    {
        if (text.starts_with('+'))
            text.remove_prefix(1);
        std::int64_t value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || error != std::errc() || end != text.data() + text.size())
            return std::nullopt;
        return value;
    }

    bool is_folder(std::string_view path)
    {
        return platform::is_folder(fs::path(path));
    }

}

bool is_test_path(std::string_view path)
{
    std::string lower(path);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    std::ranges::replace(lower, '\\', '/');
    std::vector<std::string_view> parts;
    std::string_view rest = lower;
    while (true) {
        auto cut = rest.find('/');
        parts.push_back(rest.substr(0, cut));
        if (cut == std::string_view::npos)
            break;
        rest.remove_prefix(cut + 1);
    }
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        for (auto folder : { "e2e", "test", "tests", "spec", "specs", "__tests__" }) {
            if (parts[i] == folder)
                return true;
        }
    }
    auto name = parts.back();
    auto stem = name.substr(0, name.find('.'));
    return name.starts_with("test_") || name.find(".test.") != std::string_view::npos || name.find(".spec.") != std::string_view::npos
        || stem.ends_with("_test") || stem.ends_with("_tests") || stem.ends_with("_spec");
}

std::vector<FileStat> diff_file_stats(std::string_view project, std::string_view copy, std::string_view merge_base, std::string_view branch)
{
    std::vector<FileStat> stats;
    if (!is_folder(copy)) {
        add_numstat(stats, git_text(project, { "diff", "--numstat", "--no-renames", std::string(merge_base), std::string(branch), "--" }));
        return stats;
    }
    add_numstat(stats, git_text(copy, { "diff", "--numstat", "--no-renames", std::string(merge_base), "--" }));
    auto untracked = git_text(copy, { "ls-files", "--others", "--exclude-standard", "-z" });
    if (!untracked)
        return stats;
    std::string_view names = *untracked;
    while (!names.empty()) {
        auto end = names.find('\0');
        auto name = names.substr(0, end);
        names = end == std::string_view::npos ? std::string_view() : names.substr(end + 1);
        if (!name.empty())
            stats.push_back(FileStat { count_lines(fs::path(copy) / name), 0, std::string(name) });
    }
    return stats;
}

namespace {

    // A task branch's tip as the project's refs give it.
    struct BranchTip {
        std::string commit;
        std::optional<std::int64_t> time;
    };

    // What every copy's summary reads of the project, read once for all of them: the branch the
    // project has out, its HEAD commit and the tips of the task branches.
    struct ProjectRefs {
        std::string base;
        std::optional<std::string> head;
        std::map<std::string, BranchTip, std::less<>> tips;
    };

    // One `for-each-ref` for every task branch. A short name that a tag or a ref outside
    // refs/heads/ could also stand for is left out: git resolves such a name to the other ref first,
    // so those copies ask git by name, as a single copy's summary does.
    std::map<std::string, BranchTip, std::less<>> task_branch_tips(std::string_view project)
    {
        std::map<std::string, BranchTip, std::less<>> tips;
        auto listing = git_text(project, { "for-each-ref", "--format=%(refname) %(objectname) %(committerdate:unix)",
                                             "refs/heads/nestrel/", "refs/tags/nestrel/", "refs/nestrel/" });
        if (!listing)
            return tips;
        std::vector<std::string> shadowed;
        for (auto line : output_lines(*listing)) {
            auto first = line.find(' ');
            auto second = line.find(' ', first == std::string_view::npos ? first : first + 1);
            if (second == std::string_view::npos)
                continue;
            auto name = line.substr(0, first);
            auto commit = line.substr(first + 1, second - first - 1);
            if (name.starts_with("refs/heads/"))
                tips.insert_or_assign(std::string(name.substr(11)), BranchTip { std::string(commit), parse_signed(line.substr(second + 1)) });
            else
                shadowed.emplace_back(name.substr(name.starts_with("refs/tags/") ? 10 : 5));
        }
        for (auto const& name : shadowed)
            tips.erase(name);
        return tips;
    }

    ProjectRefs project_refs(std::string_view project, bool with_tips)
    {
        ProjectRefs refs;
        refs.base = git_text(project, { "rev-parse", "--abbrev-ref", "HEAD" }).value_or("HEAD");
        refs.head = git_text(project, { "rev-parse", "--verify", "-q", "HEAD" });
        if (with_tips)
            refs.tips = task_branch_tips(project);
        return refs;
    }

    WorktreeSummary summarize(std::string_view project, std::string_view copy, std::string_view branch, ProjectRefs const& refs)
    {
        WorktreeSummary summary;
        summary.path = copy;
        summary.branch = branch;
        auto meta = read_task_meta(fs::path(copy));
        if (meta && !meta->task_id.empty())
            summary.task_id = meta->task_id;
        summary.prompt = meta ? meta->prompt : "";
        summary.status = meta && !meta->status.empty() ? meta->status : "unknown";
        summary.tests_passed = meta ? meta->tests_passed : std::nullopt;
        auto updated = meta ? static_cast<std::int64_t>(meta->updated) : 0;
        summary.base = refs.base;

        // A branch name starting with "-" would read as an option, so it is never passed to git.
        if (branch.empty() || branch.starts_with('-'))
            return summary;
        auto known = refs.tips.find(branch);
        BranchTip const* tip = known == refs.tips.end() ? nullptr : &known->second;
        // A copy that has not moved from the project's HEAD is its own merge base: no run needed.
        auto merge_base = tip && refs.head == tip->commit ? std::optional(tip->commit)
                                                          : git_text(project, { "merge-base", "HEAD", std::string(branch) });
        if (!merge_base)
            return summary;
        // A branch at its merge base has no commits of its own and merges cleanly; so does one the
        // project's HEAD is the merge base of (a fast-forward).
        bool own_commits = !tip || tip->commit != *merge_base;
        bool may_conflict = own_commits && refs.head != *merge_base;

        auto stats = diff_file_stats(project, copy, *merge_base, branch);
        summary.files_changed = stats.size();
        for (auto const& stat : stats) {
            summary.insertions += stat.insertions;
            summary.deletions += stat.deletions;
            summary.test_files += is_test_path(stat.path) ? 1 : 0;
        }
        if (is_folder(copy)) {
            auto status = git_text(copy, { "status", "--porcelain" });
            summary.dirty = status && !status->empty();
        }
        if (own_commits) {
            if (auto log = git_text(project,
                    { "log", "--abbrev=7", "--format=%h%x1f%s%x1f%ct", "-n20", fmt::format("{}..{}", *merge_base, branch), "--" })) {
                for (auto line : output_lines(*log)) {
                    if (auto commit = parse_commit_line(line))
                        summary.commits.push_back(std::move(*commit));
                }
            }
        }
        if (may_conflict) {
            auto probe = git_status_output(project, { "merge-tree", "--write-tree", "--no-messages", "HEAD", std::string(branch) });
            summary.conflicts = probe && probe->first == 1;
        }
        std::optional<std::int64_t> tip_time;
        if (tip)
            tip_time = tip->time;
        else if (auto time = git_text(project, { "log", "-1", "--format=%ct", std::string(branch), "--" }))
            tip_time = parse_signed(*time);
        std::vector<fs::path> files;
        for (auto const& stat : stats)
            files.push_back(fs::path(copy) / stat.path);
        summary.last_activity = latest_activity(updated, { tip_time }, files);
        return summary;
    }

    // Each copy's summary is a few git runs that mostly wait on the child: copies are read this
    // many at a time.
    constexpr std::size_t copies_at_once = 8;

}

WorktreeSummary worktree_summary(std::string_view project, std::string_view copy, std::string_view branch)
{
    return summarize(project, copy, branch, project_refs(project, false));
}

std::vector<WorktreeSummary> worktree_summaries_of(std::string_view project)
{
    auto copies = list_nestrel_worktrees(project);
    if (copies.empty())
        return {};
    auto refs = project_refs(project, true);
    std::vector<WorktreeSummary> summaries(copies.size());
    for_each_index_parallel(copies.size(), copies_at_once,
        [&](std::size_t i) { summaries[i] = summarize(project, copies[i].path, copies[i].branch, refs); });
    std::ranges::stable_sort(summaries, [](auto const& a, auto const& b) { return a.last_activity > b.last_activity; });
    return summaries;
}

}
