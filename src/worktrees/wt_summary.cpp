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
#include <latch>
#include <map>
#include <ranges>
#include <set>
#include <span>
#include <unordered_map>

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

    // The fields of a `-z` output, each ended by a NUL.
    std::vector<std::string_view> nul_fields(std::string_view text)
    {
        std::vector<std::string_view> fields;
        while (!text.empty()) {
            auto end = text.find('\0');
            fields.push_back(text.substr(0, end));
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        }
        return fields;
    }

    // One field of a numstat printed with `-z` and without renames, "<added>\t<deleted>\t<path>", the
    // path as it is (without `-z` git would quote one past ASCII, and the path would name no file).
    std::optional<FileStat> numstat_field(std::string_view field)
    {
        auto parsed = parse_numstat_line(field);
        if (!parsed)
            return std::nullopt;
        return FileStat { parsed->added, parsed->deleted, std::move(parsed->path) };
    }

    void add_numstat(std::vector<FileStat>& stats, std::optional<std::string> const& text)
    {
        if (!text)
            return;
        for (auto field : nul_fields(*text)) {
            if (auto stat = numstat_field(field))
                stats.push_back(std::move(*stat));
        }
    }

    // An untracked file's line count (LF bytes, plus one for a last line without LF; 0 for a binary,
    // unreadable or too large file) and its last-modified time, from one look at its metadata.
    struct UntrackedFile {
        std::uint64_t lines { 0 };
        std::optional<std::int64_t> modified;
    };

    UntrackedFile read_untracked(fs::path const& file)
    {
        UntrackedFile found;
        auto status = platform::path_status(file);
        if (!status)
            return found;
        if (status->modified_ns >= 0)
            found.modified = status->modified_ns / 1'000'000'000;
        if (status->kind != platform::EntryKind::File || status->size > line_count_limit)
            return found;
        auto read = platform::read_whole_file(file);
        if (!read || read->find('\0') != std::string::npos)
            return found;
        auto const& bytes = *read;
        found.lines = static_cast<std::uint64_t>(std::ranges::count(bytes, '\n'));
        if (!bytes.empty() && bytes.back() != '\n')
            ++found.lines;
        return found;
    }

    std::uint64_t count_lines(fs::path const& file)
    {
        return read_untracked(file).lines;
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
        add_numstat(stats, git_text(project, { "diff", "--numstat", "--no-renames", "-z", std::string(merge_base), std::string(branch), "--" }));
        return stats;
    }
    add_numstat(stats, git_text(copy, { "diff", "--numstat", "--no-renames", "-z", std::string(merge_base), "--" }));
    auto untracked = git_text(copy, { "ls-files", "--others", "--exclude-standard", "-z" });
    if (!untracked)
        return stats;
    for (auto name : nul_fields(*untracked)) {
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

    // The fields the copy's task record and the project's branch give; `updated` is the record's time.
    WorktreeSummary summary_from_record(std::string_view copy, std::string_view branch, std::string const& base, std::int64_t& updated)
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
        updated = meta ? static_cast<std::int64_t>(meta->updated) : 0;
        summary.base = base;
        return summary;
    }

    // A branch name starting with "-" would read as an option, so it is never passed to git.
    bool usable_branch(std::string_view branch)
    {
        return !branch.empty() && !branch.starts_with('-');
    }

    WorktreeSummary summarize(std::string_view project, std::string_view copy, std::string_view branch, ProjectRefs const& refs)
    {
        std::int64_t updated = 0;
        auto summary = summary_from_record(copy, branch, refs.base, updated);

        if (!usable_branch(branch))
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

}

WorktreeSummary worktree_summary(std::string_view project, std::string_view copy, std::string_view branch)
{
    return summarize(project, copy, branch, project_refs(project, false));
}

namespace {

    // The copies of a project share most of what their summaries ask git: the project's refs, the
    // commits of their branches, what the project changed since they left it. The list asks each of
    // those once for all copies, runs only the git commands that differ per copy, and runs them
    // side by side; each summary comes out as `summarize` gives it.

    void run_side_by_side(std::vector<std::function<void()>> const& jobs)
    {
        for_each_index_parallel(jobs.size(), summary_git_runs_at_once, [&](std::size_t i) { jobs[i](); });
    }

    // Whether a copy's `git status` can list its untracked files as well, which it does unless the
    // configuration hides them from it ("no", where `git status --porcelain` prints none of them) or
    // may differ between copies (a copy's own configuration file).
    enum class UntrackedInStatus { Listed, Hidden, Unknown };

    UntrackedInStatus untracked_in_status(std::string_view project)
    {
        auto run = git_status_output(project, { "config", "--get-regexp", "^(status\\.showuntrackedfiles|extensions\\.worktreeconfig)$" });
        if (!run || (run->first != 0 && run->first != 1))
            return UntrackedInStatus::Unknown;
        auto answer = UntrackedInStatus::Listed;
        for (auto line : output_lines(run->second)) {
            auto cut = line.find(' ');
            auto key = line.substr(0, cut);
            auto value = cut == std::string_view::npos ? std::string_view() : line.substr(cut + 1);
            if (key == "extensions.worktreeconfig") {
                if (value != "false" && value != "no" && value != "off" && value != "0")
                    return UntrackedInStatus::Unknown;
            } else if (value == "no") {
                answer = UntrackedInStatus::Hidden;
            } else if (value == "normal" || value == "all") {
                answer = UntrackedInStatus::Listed;
            } else {
                return UntrackedInStatus::Unknown;
            }
        }
        return answer;
    }

    // `git status --porcelain -z --untracked-files=all` in a copy.
    struct CopyStatus {
        bool any_entry { false };
        bool tracked_changes { false }; // an entry other than an untracked file
        std::vector<std::string> untracked;
    };

    std::optional<CopyStatus> read_copy_status(std::string_view copy)
    {
        auto text = git_text(copy, { "status", "--porcelain", "-z", "--untracked-files=all" });
        if (!text)
            return std::nullopt;
        CopyStatus status;
        auto fields = nul_fields(*text);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            auto field = fields[i];
            if (field.empty())
                continue;
            status.any_entry = true;
            if (field.starts_with("?? ")) {
                status.untracked.emplace_back(field.substr(3));
                continue;
            }
            status.tracked_changes = true;
            // A rename or copy names its old path in the next field.
            if (field.size() >= 2 && (field[0] == 'R' || field[0] == 'C' || field[1] == 'R' || field[1] == 'C'))
                ++i;
        }
        return status;
    }

    // The paths one side of a merge changed since the merge base.
    struct SideChanges {
        std::set<std::string, std::less<>> paths;
        bool adds { false };
        bool deletes { false };

        void add(char letter, std::string_view path)
        {
            adds = adds || letter == 'A';
            deletes = deletes || letter == 'D';
            paths.emplace(path);
        }
    };

    // Whether a folder above `path` is a file on the other side.
    bool folder_is_a_file(std::string_view path, std::set<std::string, std::less<>> const& other)
    {
        for (auto cut = path.find('/'); cut != std::string_view::npos; cut = path.find('/', cut + 1)) {
            if (other.contains(path.substr(0, cut)))
                return true;
        }
        return false;
    }

    // Whether merging the two sides could conflict: they touch a common path, one has a file where
    // the other has a folder, or one deletes while the other adds, which is how git sees a renamed
    // folder whose new files the other side's must follow. Sides that do none of these merge cleanly
    // without git having to try.
    bool sides_may_clash(SideChanges const& ours, SideChanges const& theirs)
    {
        if ((ours.deletes && theirs.adds) || (theirs.deletes && ours.adds))
            return true;
        for (auto const& path : ours.paths) {
            if (theirs.paths.contains(path) || folder_is_a_file(path, theirs.paths))
                return true;
        }
        return std::ranges::any_of(theirs.paths, [&](auto const& path) { return folder_is_a_file(path, ours.paths); });
    }

    // A commit of one `git log` over every copy's branch, the project's HEAD left out.
    struct LoggedCommit {
        bool boundary { false }; // in the project's history: a parent of a listed commit
        std::vector<std::string> parents;
        std::string line; // "%h%x1f%s%x1f%ct", as a copy's own log prints it
        std::vector<std::pair<char, std::string>> changes; // against its parent
        std::vector<FileStat> numstat; // against its parent
    };
    using CommitTable = std::unordered_map<std::string, LoggedCommit>;

    // A numstat field starts with its count of added lines, "-" for a binary file; a commit's heading
    // with its mark (one of "<>-"), then its full id.
    bool is_numstat_field(std::string_view field)
    {
        return field.starts_with("-\t") || (!field.empty() && field[0] >= '0' && field[0] <= '9');
    }

    std::optional<CommitTable> log_own_commits(std::string_view project, std::string const& head, std::vector<std::string> const& tips)
    {
        GitArgs args { "log", "--no-color", "--no-show-signature", "--boundary", "--raw", "--numstat", "--no-renames", "-z", "--abbrev=7",
            "--format=%m%H %P%x1f%h%x1f%s%x1f%ct", "^" + head };
        args.insert(args.end(), tips.begin(), tips.end());
        args.emplace_back("--");
        auto text = git_text(project, args);
        if (!text)
            return std::nullopt;
        CommitTable table;
        LoggedCommit* current = nullptr;
        auto fields = nul_fields(*text);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            auto field = fields[i];
            if (field.starts_with('\n'))
                field.remove_prefix(1);
            if (field.empty())
                continue;
            // ":<modes> <ids> <letter>", then the path in a field of its own.
            if (field.starts_with(':')) {
                if (!current || i + 1 >= fields.size())
                    return std::nullopt;
                auto letter = field.substr(field.rfind(' ') + 1);
                current->changes.emplace_back(letter.empty() ? '?' : letter[0], std::string(fields[++i]));
                continue;
            }
            if (is_numstat_field(field)) {
                auto stat = numstat_field(field);
                if (!current || !stat)
                    return std::nullopt;
                current->numstat.push_back(std::move(*stat));
                continue;
            }
            auto cut = field.find('\x1f');
            if (cut == std::string_view::npos || cut < 2)
                return std::nullopt;
            std::vector<std::string> ids;
            for (auto id : std::views::split(field.substr(1, cut - 1), ' ')) {
                if (!std::ranges::empty(id))
                    ids.emplace_back(std::string_view(id.begin(), id.end()));
            }
            if (ids.empty())
                return std::nullopt;
            auto& entry = table[ids[0]];
            entry.boundary = field[0] == '-';
            entry.parents.assign(ids.begin() + 1, ids.end());
            entry.line = field.substr(cut + 1);
            current = &entry;
        }
        return table;
    }

    // A copy's branch against the project's HEAD, as `git merge-base HEAD <branch>` and
    // `git log <merge base>..<branch>` give it.
    struct OwnHistory {
        std::string merge_base;
        std::vector<CommitInfo> commits; // newest first, at most 20
        SideChanges changes;
        // `git diff --numstat <merge base> <tip>`, where the commits' own numstats give it: when no
        // path changed in more than one of them, each path's change is the one commit's.
        std::optional<std::vector<FileStat>> stats;
    };

    // Read from the table when the branch's own commits are one line from its tip back to a commit of
    // the project's history, which is then the only merge base; nothing for anything else (a merge,
    // a history of its own), which is left to git.
    std::optional<OwnHistory> own_history(CommitTable const& table, std::string const& tip)
    {
        OwnHistory own;
        auto found = table.find(tip);
        // The tip is in the project's history: the branch has no commits of its own.
        if (found == table.end() || found->second.boundary) {
            own.merge_base = tip;
            return own;
        }
        std::vector<FileStat> stats;
        std::set<std::string_view> counted;
        bool summable = true;
        for (std::size_t depth = 0; depth < table.size(); ++depth) {
            auto const& commit = found->second;
            if (commit.parents.size() != 1)
                return std::nullopt;
            if (depth < 20) {
                if (auto info = parse_commit_line(commit.line))
                    own.commits.push_back(std::move(*info));
            }
            for (auto const& [letter, path] : commit.changes)
                own.changes.add(letter, path);
            for (auto const& stat : commit.numstat) {
                summable = summable && counted.insert(stat.path).second;
                if (summable)
                    stats.push_back(stat);
            }
            found = table.find(commit.parents[0]);
            if (found == table.end())
                return std::nullopt;
            if (found->second.boundary) {
                own.merge_base = found->first;
                if (summable)
                    own.stats = std::move(stats);
                return own;
            }
        }
        return std::nullopt;
    }

    // What the project's HEAD changed since `merge_base`.
    std::optional<SideChanges> project_changes(std::string_view project, std::string const& merge_base, std::string const& head)
    {
        auto text = git_text(project, { "diff-tree", "-r", "--no-renames", "--name-status", "-z", merge_base, head });
        if (!text)
            return std::nullopt;
        SideChanges changes;
        auto fields = nul_fields(*text);
        for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
            if (fields[i].empty())
                return std::nullopt;
            changes.add(fields[i][0], fields[i + 1]);
        }
        return changes;
    }

    // The numstat of each branch's own commits, `git diff --numstat <merge base> <tip>`, for many
    // branches in one `git diff-tree --stdin` run: each line asks for a tip against its merge base,
    // and `--always` heads every answer with the tip, changed or not. Nothing when git fails.
    using BranchStats = std::unordered_map<std::string, std::vector<FileStat>>;
    using TipAndBase = std::pair<std::string, std::string>;

    std::optional<BranchStats> branch_stats(std::string_view project, std::span<TipAndBase const> tips)
    {
        std::string input;
        std::set<std::string_view> asked;
        for (auto const& [tip, base] : tips) {
            input += tip + ' ' + base + '\n';
            asked.insert(tip);
        }
        auto run = git_status_output_fed(project, { "diff-tree", "--stdin", "--always", "-r", "--numstat", "--no-renames", "-z" }, input);
        if (!run || run->first != 0)
            return std::nullopt;
        BranchStats stats;
        std::vector<FileStat>* current = nullptr;
        for (auto field : nul_fields(run->second)) {
            // A numstat field holds two tabs; the heading of an answer is the tip alone.
            if (field.find('\t') == std::string_view::npos) {
                if (!asked.contains(field))
                    return std::nullopt;
                current = &stats[std::string(field)];
                continue;
            }
            auto stat = numstat_field(field);
            if (!current || !stat)
                return std::nullopt;
            current->push_back(std::move(*stat));
        }
        if (stats.size() != asked.size())
            return std::nullopt;
        return stats;
    }

    struct CopyWork {
        WorktreeSummary summary;
        bool by_itself { false }; // read as `summarize` reads a copy, run after run
        std::int64_t updated { 0 };
        BranchTip const* tip { nullptr };
        std::optional<CopyStatus> status;
        std::optional<OwnHistory> own;
        bool may_conflict { false };
        bool probe { false };
        std::optional<std::int64_t> untracked_time;
    };

}

std::vector<WorktreeSummary> worktree_summaries_of(std::string_view project)
{
    std::vector<WorktreeRef> copies;
    ProjectRefs refs;
    auto untracked = UntrackedInStatus::Unknown;
    run_side_by_side({
        [&] { copies = list_nestrel_worktrees(project); },
        [&] { refs.base = git_text(project, { "rev-parse", "--abbrev-ref", "HEAD" }).value_or("HEAD"); },
        [&] { refs.head = git_text(project, { "rev-parse", "--verify", "-q", "HEAD" }); },
        [&] { refs.tips = task_branch_tips(project); },
        [&] { untracked = untracked_in_status(project); },
    });
    if (copies.empty())
        return {};

    std::vector<CopyWork> work(copies.size());
    std::vector<std::function<void()>> jobs;
    std::vector<std::size_t> moved; // the copies whose branches have moved from the project's HEAD
    for (std::size_t i = 0; i < copies.size(); ++i) {
        auto& copy = work[i];
        auto const& branch = copies[i].branch;
        auto known = refs.tips.find(branch);
        copy.tip = known == refs.tips.end() ? nullptr : &known->second;
        copy.by_itself = !usable_branch(branch) || !copy.tip || !refs.head || untracked == UntrackedInStatus::Unknown;
        if (!copy.by_itself && copy.tip->commit != *refs.head)
            moved.push_back(i);
    }
    // The log over every moved branch comes first, and with it each such copy's own history; what
    // the project changed since each of their merge bases is asked at the end of the same wave, by
    // runs that wait for the log (long done by the time the copies' statuses let them start), so no
    // wave of its own waits for the slowest of them.
    std::optional<CommitTable> table;
    std::vector<std::optional<OwnHistory>> owns(copies.size());
    std::vector<std::string> bases;
    std::vector<std::optional<SideChanges>> base_changes;
    std::latch logged(1);
    if (!moved.empty()) {
        jobs.push_back([&] {
            struct Done {
                std::latch& latch;
                ~Done() { latch.count_down(); }
            } done { logged };
            std::set<std::string> tips;
            for (auto i : moved)
                tips.insert(work[i].tip->commit);
            table = log_own_commits(project, *refs.head, { tips.begin(), tips.end() });
            if (!table)
                return;
            // The copies' statuses are being read meanwhile: only their tips are looked at here.
            std::set<std::string> since;
            for (auto i : moved) {
                auto const& tip = work[i].tip->commit;
                owns[i] = own_history(*table, tip);
                if (owns[i] && tip != owns[i]->merge_base && owns[i]->merge_base != *refs.head)
                    since.insert(owns[i]->merge_base);
            }
            bases.assign(since.begin(), since.end());
            base_changes.resize(bases.size());
        });
    }
    for (std::size_t i = 0; i < copies.size(); ++i) {
        jobs.push_back([&, i] {
            auto& copy = work[i];
            auto const& path = copies[i].path;
            if (!copy.by_itself && is_folder(path)) {
                copy.summary = summary_from_record(path, copies[i].branch, refs.base, copy.updated);
                copy.status = read_copy_status(path);
            }
            // A copy whose folder is gone is read from the project's view of its branch.
            if (!copy.status)
                copy.by_itself = true;
            if (copy.by_itself)
                copy.summary = summarize(project, path, copies[i].branch, refs);
        });
    }
    // No more of them than there are copies to have merge bases.
    std::size_t since_runs = std::min(summary_git_runs_at_once, moved.size());
    for (std::size_t run = 0; run < since_runs; ++run) {
        jobs.push_back([&, run] {
            logged.wait();
            for (auto at = run; at < bases.size(); at += since_runs)
                base_changes[at] = project_changes(project, bases[at], *refs.head);
        });
    }
    run_side_by_side(jobs);
    jobs.clear();

    // What the project changed since a merge base, when it was asked and answered (`bases` is sorted).
    auto changes_since = [&](std::string const& base) -> SideChanges const* {
        auto at = std::ranges::lower_bound(bases, base);
        if (at == bases.end() || *at != base)
            return nullptr;
        auto const& changes = base_changes[std::size_t(at - bases.begin())];
        return changes ? &*changes : nullptr;
    };
    for (std::size_t i = 0; i < copies.size(); ++i) {
        auto& copy = work[i];
        if (copy.by_itself)
            continue;
        if (copy.tip->commit == *refs.head)
            copy.own = OwnHistory { copy.tip->commit, {}, {}, {} };
        else
            copy.own = std::move(owns[i]);
        if (!copy.own) {
            copy.by_itself = true;
            continue;
        }
        copy.may_conflict = copy.tip->commit != copy.own->merge_base && copy.own->merge_base != *refs.head;
    }
    // A copy whose tracked files are as its branch has them differs from its merge base by its
    // branch's own commits alone. The log's numstats give that for most branches; the project
    // answers for the rest many at a time. Each run reads the objects of its branches one by one
    // (new commits are loose objects, a file each), so the branches are shared out over the runs
    // side by side.
    std::map<std::string, std::string> base_of_tip;
    for (auto const& copy : work) {
        if (!copy.by_itself && copy.tip->commit != copy.own->merge_base && !copy.status->tracked_changes && !copy.own->stats)
            base_of_tip.try_emplace(copy.tip->commit, copy.own->merge_base);
    }
    std::vector<TipAndBase> tips(base_of_tip.begin(), base_of_tip.end());
    std::size_t per_run = std::max<std::size_t>(16, (tips.size() + summary_git_runs_at_once - 1) / summary_git_runs_at_once);
    std::vector<std::optional<BranchStats>> answers((tips.size() + per_run - 1) / per_run);
    for (std::size_t run = 0; run < answers.size(); ++run) {
        jobs.push_back([&, run] {
            auto from = run * per_run;
            answers[run] = branch_stats(project, std::span(tips).subspan(from, std::min(per_run, tips.size() - from)));
        });
    }
    run_side_by_side(jobs);
    jobs.clear();
    // A branch that no run answered is read in its copy, as before.
    BranchStats committed;
    for (auto& answer : answers) {
        if (answer)
            committed.merge(*answer);
    }
    for (std::size_t i = 0; i < copies.size(); ++i) {
        auto& copy = work[i];
        if (copy.by_itself) {
            if (!copy.status)
                continue; // read whole above
            jobs.push_back([&, i] { work[i].summary = summarize(project, copies[i].path, copies[i].branch, refs); });
            continue;
        }
        jobs.push_back([&, i] {
            auto& copy = work[i];
            auto const& path = copies[i].path;
            auto& summary = copy.summary;
            auto const& status = *copy.status;
            summary.dirty = untracked == UntrackedInStatus::Hidden ? status.tracked_changes : status.any_entry;
            summary.commits = copy.own->commits;

            // A copy at its merge base with nothing changed that git tracks differs from it in its
            // untracked files alone.
            std::vector<FileStat> stats;
            bool own_commits = copy.tip->commit != copy.own->merge_base;
            std::vector<FileStat> const* of_branch = nullptr;
            if (own_commits && !status.tracked_changes) {
                if (copy.own->stats)
                    of_branch = &*copy.own->stats;
                else if (auto found = committed.find(copy.tip->commit); found != committed.end())
                    of_branch = &found->second;
            }
            if (of_branch)
                stats = *of_branch;
            else if (own_commits || status.tracked_changes)
                add_numstat(stats, git_text(path, { "diff", "--numstat", "--no-renames", "-z", copy.own->merge_base, "--" }));
            std::vector<fs::path> tracked_files;
            for (auto const& stat : stats)
                tracked_files.push_back(fs::path(path) / stat.path);
            std::optional<std::int64_t> untracked_time;
            for (auto const& name : status.untracked) {
                auto file = read_untracked(fs::path(path) / name);
                if (file.modified && (!untracked_time || *file.modified > *untracked_time))
                    untracked_time = file.modified;
                stats.push_back(FileStat { file.lines, 0, name });
            }
            summary.files_changed = stats.size();
            for (auto const& stat : stats) {
                summary.insertions += stat.insertions;
                summary.deletions += stat.deletions;
                summary.test_files += is_test_path(stat.path) ? 1 : 0;
            }
            summary.last_activity = latest_activity(copy.updated, { copy.tip->time, untracked_time }, tracked_files);
        });
    }
    run_side_by_side(jobs);
    jobs.clear();

    for (std::size_t i = 0; i < copies.size(); ++i) {
        auto& copy = work[i];
        if (copy.by_itself || !copy.may_conflict)
            continue;
        auto const* changes = changes_since(copy.own->merge_base);
        if (changes && !sides_may_clash(*changes, copy.own->changes))
            continue;
        jobs.push_back([&, i] {
            auto probe = git_status_output(
                project, { "merge-tree", "--write-tree", "--no-messages", "HEAD", std::string(copies[i].branch) });
            work[i].summary.conflicts = probe && probe->first == 1;
        });
    }
    run_side_by_side(jobs);

    std::vector<WorktreeSummary> summaries;
    summaries.reserve(work.size());
    for (auto& copy : work)
        summaries.push_back(std::move(copy.summary));
    std::ranges::stable_sort(summaries, [](auto const& a, auto const& b) { return a.last_activity > b.last_activity; });
    return summaries;
}

}
