/*
 * Gathers facts about a task copy: its age, its changes, whether its work is merged or archived,
 * and whether something is using it. They come largely from git runs and from canonical paths
 * compared component by component. `worktree_facts` combines them; the project-wide part, a
 * `RepoView`, can be read once and passed in for many copies, while `merge_state` fills in the
 * merge facts alone. Where a question cannot be answered, several facts take the value that speaks
 * for keeping the copy. The parsers for worktree listings and archive names work on text alone and
 * run nothing.
 */
#include "hygiene/worktree_facts.h"

#include "platform/folder.h"
#include "platform/known_folders.h"
#include "platform/process_cwds.h"
#include "worktrees/task_meta.h"
#include "tools/text.h"
#include "worktrees/git_output.h"
#include "worktrees/git_runner.h"
#include "worktrees/git_text.h"
#include "worktrees/merge_records.h"
#include "worktrees/worktree_list.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <filesystem>

namespace ostley::hygiene {

namespace {

    namespace fs = std::filesystem;

    std::optional<fs::path> canonical_or_none(std::string_view path)
    {
        if (path.empty())
            return std::nullopt;
        auto result = platform::real_path(fs::path(path));
        if (!result)
            return std::nullopt;
        return *result;
    }

    // Compares whole components, so `/a/bc` is not below `/a/b` although the text begins alike.
    bool at_or_below(fs::path const& path, fs::path const& folder)
    {
        auto [folder_end, path_at] = std::ranges::mismatch(folder, path);
        (void)path_at;
        return folder_end == folder.end();
    }

    bool strictly_below(fs::path const& path, fs::path const& folder)
    {
        auto [folder_end, path_at] = std::ranges::mismatch(folder, path);
        return folder_end == folder.end() && path_at != path.end();
    }

    // Splits at blank lines; text that ends in one yields a last empty block, which matches
    // nothing in the parsers below.
    std::vector<std::string_view> porcelain_blocks(std::string_view text)
    {
        std::vector<std::string_view> blocks;
        while (true) {
            auto cut = text.find("\n\n");
            blocks.push_back(text.substr(0, cut));
            if (cut == std::string_view::npos)
                break;
            text.remove_prefix(cut + 2);
        }
        return blocks;
    }

    std::string last_name(std::string_view path)
    {
        while (path.size() > 1 && path.back() == '/')
            path.remove_suffix(1);
        auto cut = path.rfind('/');
        return tools::decode_utf8_lossy(cut == std::string_view::npos ? path : path.substr(cut + 1));
    }

    bool is_digit(char c)
    {
        return c >= '0' && c <= '9';
    }

    double seconds_now()
    {
        auto seconds = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        return seconds < 0 ? 0 : seconds;
    }

    std::optional<double> parse_number(std::string_view text)
    {
        double value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size() || text.empty())
            return std::nullopt;
        return value;
    }

    std::optional<double> folder_mtime(std::string_view folder)
    {
        auto status = platform::path_status(fs::path(folder));
        if (!status || status->modified_ns < 0)
            return std::nullopt;
        // Whole seconds and the rest are converted apart, as a present-day count of nanoseconds is
        // larger than a double can hold exactly: 1'500'000'000 gives 1 + 0.5.
        return double(status->modified_ns / 1'000'000'000) + double(status->modified_ns % 1'000'000'000) / 1e9;
    }

    std::optional<std::string> main_path_of(std::string_view repo)
    {
        auto listing = worktrees::git_capture(repo, { "worktree", "list", "--porcelain" });
        if (!listing)
            return std::nullopt;
        // Git lists the main checkout first, so the first path is the answer. A listing without
        // one falls back to `repo`, whereas a failed git run gives nothing.
        for (auto line : worktrees::output_lines(*listing)) {
            if (line.size() >= 9 && line.starts_with("worktree "))
                return std::string(line.substr(9));
        }
        return std::string(repo);
    }

    bool main_checkout(WorktreeTarget const& target, std::optional<std::string> const& main)
    {
        // An unknown main checkout makes every copy count as the main one. The second test below
        // also catches a folder that contains the project.
        if (!main)
            return true;
        return same_folder_both_ways(*main, target.worktree) || path_within(target.repo, target.worktree);
    }

    // Facts of the merge, with the copy's HEAD read once by the caller.
    void fill_merge_state(WorktreeFacts& facts, WorktreeTarget const& target, Result<std::string> const& head,
        std::optional<std::string> const& main)
    {
        facts.managed = is_managed(target);
        facts.is_main = main_checkout(target, main);
        // `HEAD` here is the project's, since git runs in `repo`. A commit is its own ancestor, so
        // a copy with no commits of its own counts as merged; one with an unreadable head does
        // not.
        facts.merged = head && worktrees::git_succeeds(target.repo, { "merge-base", "--is-ancestor", *head, "HEAD" });
        facts.merge_recorded = worktrees::read_merge_record(target.worktree).has_value();
    }

    void fill_status(WorktreeFacts& facts, std::string_view worktree)
    {
        // `-uall` names each file in a new folder instead of the folder alone, which the lock file
        // test needs.
        auto status = worktrees::git_capture(worktree, { "status", "--porcelain", "--ignored=no", "-uall" });
        if (!status) {
            // An unreadable status counts as both kinds of change, so the copy does not pass for
            // an unchanged one.
            facts.tracked_changes = true;
            facts.untracked = true;
            return;
        }
        bool only_locks = true;
        for (auto line : worktrees::output_lines(*status)) {
            if (line.size() >= 3 && line.starts_with("?? ")) {
                facts.untracked = true;
                auto path = line.substr(3);
                auto cut = path.rfind('/');
                if (!is_lock_file_name(cut == std::string_view::npos ? path : path.substr(cut + 1)))
                    only_locks = false;
            } else if (!line.empty() && !line.starts_with("??")) {
                facts.tracked_changes = true;
            }
        }
        // `only_locks` is still true when there was no untracked file, so `untracked` has to hold
        // too.
        facts.untracked_lock_files_only = facts.untracked && only_locks;
    }

    // HEAD and its commit time in one run: both fail together when HEAD has no commit.
    struct HeadCommit {
        Result<std::string> id;
        std::optional<double> time;
    };
    HeadCommit read_head(std::string_view worktree)
    {
        auto line = worktrees::git_capture(worktree, { "log", "-1", "--format=%H %ct" });
        if (!line)
            return { fail(std::move(line.error().message)), std::nullopt };
        auto blank = line->find(' ');
        if (blank == std::string::npos)
            return { fail("HEAD has no commit"), std::nullopt };
        return { line->substr(0, blank), parse_number(std::string_view(*line).substr(blank + 1)) };
    }

    // The newest of the record's update time, the last commit and the folder's own change time
    // counts, so one recent sign of work keeps the copy young. With no sign the age is unknown,
    // not zero.
    std::optional<double> age_in_days(std::string_view worktree, std::optional<double> commit_time)
    {
        std::optional<double> newest;
        auto consider = [&](std::optional<double> time) {
            if (time && (!newest || *time > *newest))
                newest = time;
        };
        if (auto meta = worktrees::read_task_meta(fs::path(worktree)))
            consider(double(meta->updated));
        consider(commit_time);
        consider(folder_mtime(worktree));
        if (!newest)
            return std::nullopt;
        // Newest 827'200 and now 1'000'000 make 172'800 seconds, 2 days. A time ahead of the clock
        // gives 0 rather than a negative age.
        return std::max(0.0, (seconds_now() - *newest) / 86'400.0);
    }

    bool archive_holds(
        WorktreeTarget const& target, Result<std::string> const& head, std::vector<ArchiveRefEntry> const& refs)
    {
        if (!head || refs.empty())
            return false;
        auto label = archive_label(target.worktree);
        if (label.empty())
            return false;
        auto key = archive_key(label);
        for (auto const& ref : refs) {
            // The name is compared first because it costs no git run. The ref must then contain
            // the copy's HEAD: an archive made before later commits does not hold them.
            if (is_archive_ref_of(ref.name, key)
                && worktrees::git_succeeds(target.repo, { "merge-base", "--is-ancestor", *head, ref.name }))
                return true;
        }
        return false;
    }

    Tri process_inside(std::string_view worktree)
    {
        // Failing to look stays apart from finding nobody: `Unknown` must not be read as `No`.
        auto folder = canonical_or_none(worktree);
        if (!folder)
            return Tri::Unknown;
        switch (platform::process_cwd_within(*folder)) {
        case platform::CwdAnswer::Inside:
            return Tri::Yes;
        case platform::CwdAnswer::None:
            return Tri::No;
        case platform::CwdAnswer::Unknown:
            break;
        }
        return Tri::Unknown;
    }

}

bool is_lock_file_name(std::string_view name)
{
    constexpr std::array names = { "uv.lock", "yarn.lock", "bun.lockb", "Cargo.lock", "poetry.lock", "Gemfile.lock",
        "composer.lock", "pnpm-lock.yaml", "package-lock.json" };
    return std::ranges::find(names, name) != names.end();
}

std::vector<WorktreeEntry> parse_worktree_list(std::string_view porcelain)
{
    std::vector<WorktreeEntry> entries;
    auto blocks = porcelain_blocks(porcelain);
    // Block 0 is the main checkout and is left out; the linked copies start at 1.
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        auto lines = worktrees::output_lines(blocks[i]);
        auto path = std::ranges::find_if(
            lines, [](std::string_view line) { return line.size() >= 9 && line.starts_with("worktree "); });
        if (path == lines.end())
            continue;
        WorktreeEntry entry { std::string(path->substr(9)), "(detached)" };
        auto branch = std::ranges::find_if(lines, [](std::string_view line) { return line.starts_with("branch "); });
        // `branch refs/heads/fix` becomes `fix`; a block without a branch line keeps `(detached)`.
        if (branch != lines.end())
            entry.branch = std::string(worktrees::strip_repeated_prefix(branch->substr(7), "refs/heads/"));
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<WorktreeEntry> worktree_list(std::string_view repo)
{
    auto listing = worktrees::git_capture(repo, { "worktree", "list", "--porcelain" });
    return parse_worktree_list(listing ? *listing : std::string());
}

std::vector<std::string> parse_prunable_worktrees(std::string_view porcelain)
{
    std::vector<std::string> paths;
    for (auto block : porcelain_blocks(porcelain)) {
        auto lines = worktrees::output_lines(block);
        auto begins = [&](std::string_view word) {
            return std::ranges::any_of(lines, [&](std::string_view line) { return line.starts_with(word); });
        };
        // Git does not prune a locked worktree even when its folder is gone, so it is not reported
        // here.
        if (!begins("prunable") || begins("locked"))
            continue;
        auto path = std::ranges::find_if(lines, [](std::string_view line) { return line.starts_with("worktree "); });
        if (path != lines.end())
            paths.emplace_back(path->substr(9));
    }
    return paths;
}

// Links are resolved on both sides, and a path that cannot be resolved is within nothing, so the
// answer is false for a deleted folder.
bool path_within(std::string_view a, std::string_view b)
{
    auto canonical_a = canonical_or_none(a);
    auto canonical_b = canonical_or_none(b);
    return canonical_a && canonical_b && at_or_below(*canonical_a, *canonical_b);
}

bool same_folder_both_ways(std::string_view a, std::string_view b)
{
    return path_within(a, b) && path_within(b, a);
}

// Copy and folders are both resolved, so a link inside `.nestrel/worktrees` that leads elsewhere
// is not counted. The copy must lie below one of them; the folder itself is no copy.
bool is_managed(WorktreeTarget const& target)
{
    auto copy = canonical_or_none(target.worktree);
    if (!copy)
        return false;
    std::vector<fs::path> folders;
    for (auto const* own : { ".nestrel/worktrees", ".nestrel/flows", ".nestrel/trash" })
        folders.push_back(fs::path(target.repo) / own);
    if (auto home = platform::home_folder())
        folders.push_back(*home / ".nestrel/ostley/worktrees");
    return std::ranges::any_of(folders, [&](fs::path const& folder) {
        auto canonical = canonical_or_none(folder.string());
        return canonical && strictly_below(*copy, *canonical);
    });
}

std::string archive_label(std::string_view worktree)
{
    if (auto branch = worktrees::git_capture(worktree, { "symbolic-ref", "--short", "-q", "HEAD" });
        branch && !branch->empty())
        return *branch;
    return last_name(worktree);
}

// Reduces a label to the form archive names use: `fix/übung 1` becomes `fix/-bung-1`, and
// `//a//b/` becomes `a/b`. Labels that differ just in replaced characters share a key.
std::string archive_key(std::string_view label)
{
    std::string replaced;
    for (std::size_t i = 0; i < label.size();) {
        auto c = static_cast<unsigned char>(label[i]);
        if (c < 0x80) {
            bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(char(c)) || c == '/' || c == '_'
                || c == '-';
            replaced.push_back(kept ? char(c) : '-');
            ++i;
            continue;
        }
        // One "-" for a whole character outside ASCII, however many bytes it takes.
        replaced.push_back('-');
        // The lead byte tells how many bytes the character takes; a stray continuation byte counts
        // as 1, and a character cut off at the end does not carry `i` past the label.
        std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        i += std::min(length, label.size() - i);
    }
    std::string key;
    std::string_view rest(replaced);
    while (!rest.empty()) {
        auto cut = rest.find('/');
        auto part = rest.substr(0, cut);
        if (!part.empty()) {
            if (!key.empty())
                key.push_back('/');
            key.append(part);
        }
        if (cut == std::string_view::npos)
            break;
        rest.remove_prefix(cut + 1);
    }
    return key.empty() ? "worktree" : key;
}

bool is_archive_ref_of(std::string_view name, std::string_view key)
{
    if (!name.starts_with(archive_ref_prefix))
        return false;
    name.remove_prefix(archive_ref_prefix.size());
    if (!name.starts_with(key))
        return false;
    // The key must be followed directly by a date, so `fix` does not claim the refs of `fix-2`:
    // what is left then starts `-2-`, and position 2 must be a digit.
    name.remove_prefix(key.size());
    // "-DDDD-DD-DD"
    if (name.size() < 11 || name[0] != '-')
        return false;
    // Positions 5 and 8 hold the inner dashes, the other eight digits. The shape alone is tested,
    // not whether such a day exists.
    for (std::size_t i = 1; i <= 10; ++i) {
        bool dash = i == 5 || i == 8;
        if (dash ? name[i] != '-' : !is_digit(name[i]))
            return false;
    }
    name.remove_prefix(11);
    if (name.empty())
        return true;
    return name.size() >= 2 && name[0] == '-' && std::ranges::all_of(name.substr(1), is_digit);
}

std::vector<ArchiveRefEntry> list_archive_refs(std::string_view repo, std::string_view pattern)
{
    std::vector<ArchiveRefEntry> refs;
    auto listing = worktrees::git_capture(
        repo, { "for-each-ref", "--format=%(refname) %(objectname) %(tree)", std::string(pattern) });
    if (!listing)
        return refs;
    for (auto line : worktrees::output_lines(*listing)) {
        if (auto fields = worktrees::split_three_fields(line))
            refs.push_back({ (*fields)[0], (*fields)[1], (*fields)[2] });
    }
    return refs;
}

RepoView repo_view(std::string_view repo)
{
    return { main_path_of(repo), list_archive_refs(repo, archive_ref_prefix) };
}

WorktreeFacts merge_state(WorktreeTarget const& target)
{
    WorktreeFacts facts;
    auto head = worktrees::git_capture(target.worktree, { "rev-parse", "--verify", "HEAD" });
    fill_merge_state(facts, target, head, main_path_of(target.repo));
    return facts;
}

WorktreeFacts worktree_facts(WorktreeTarget const& target, InUseSnapshot const& snapshot)
{
    return worktree_facts(target, snapshot, repo_view(target.repo));
}

WorktreeFacts worktree_facts(WorktreeTarget const& target, InUseSnapshot const& snapshot, RepoView const& view)
{
    WorktreeFacts facts;
    // One reading of HEAD serves the age, the archive test and the merge test, so the three speak
    // of the same commit.
    auto head = read_head(target.worktree);
    facts.age_days = age_in_days(target.worktree, head.time);
    fill_status(facts, target.worktree);
    // A folder counts when it is the copy or lies inside it; a parent of the copy does not.
    auto uses = [&](std::string const& folder) { return path_within(folder, target.worktree); };
    facts.live_task = std::ranges::any_of(snapshot.live, uses);
    facts.open_in_ostley = std::ranges::any_of(snapshot.open, uses);
    facts.archived = archive_holds(target, head.id, view.archive_refs);
    fill_merge_state(facts, target, head.id, view.main_path);
    facts.process_cwd = process_inside(target.worktree);
    return facts;
}

}
