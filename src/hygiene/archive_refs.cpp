/*
 * Saves the content of a worktree, uncommitted files included, as a commit under an archive ref,
 * so that its folder can go without losing work. snapshot_tree stages the files into a temporary
 * index and writes a tree, and archive_gaps rejects a tree that would miss something.
 * archive_task_ref wraps the tree in a commit, creates the ref and takes a second snapshot to
 * confirm the match. recheck_item uses the same comparison as proof of an archive, and
 * archive_pending archives the worktrees whose failed checks are limited to Merged and Clean.
 */
#include "hygiene/archive_refs.h"

#include "hygiene/folder_measures.h"
#include "hygiene/hygiene_settings.h"
#include "hygiene/lock.h"
#include "hygiene/rule_sets.h"
#include "platform/folder.h"
#include "platform/known_folders.h"
#include "platform/this_process.h"
#include "worktrees/git_runner.h"
#include "worktrees/worktree_list.h"

#include <fmt/format.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <ctime>
#include <filesystem>

namespace ostley::hygiene {

namespace fs = std::filesystem;

namespace {

    // Temporary index names differ by this counter within the process and by the process id across
    // processes, so two snapshots never share an index file.
    std::atomic<std::uint64_t> index_counter { 0 };

    // Splits the output of git's -z options. The pieces are views into text, which must outlive
    // them; empty pieces are skipped, so a closing NUL adds none.
    std::vector<std::string_view> nul_pieces(std::string_view text)
    {
        std::vector<std::string_view> pieces;
        while (!text.empty()) {
            auto cut = text.find('\0');
            auto piece = text.substr(0, cut);
            if (!piece.empty())
                pieces.push_back(piece);
            // Without this stop, npos + 1 would wrap to 0, remove nothing and loop forever on a
            // last piece that has no NUL.
            if (cut == std::string_view::npos)
                break;
            text.remove_prefix(cut + 1);
        }
        return pieces;
    }

    // Gives the prefixes that archive_gaps matches against git's ignored entries. Folders end in a
    // slash because git prints them so with --directory. If the folder cannot be opened or listed,
    // ".nestrel/" as a whole stands for its children.
    std::vector<std::string> nestrel_children(std::string_view worktree)
    {
        std::vector<std::string> children;
        auto nestrel = fs::path(worktree) / ".nestrel";
        auto folder = platform::Folder::open(nestrel);
        auto entries = folder ? folder->list() : std::unexpected(folder.error());
        if (!entries)
            return { ".nestrel/" };
        for (auto const& entry : *entries) {
            auto name = ".nestrel/" + entry.name;
            // A link to a folder counts as the folder, as git lists what it reaches.
            bool is_folder = entry.kind == platform::EntryKind::Folder
                || (entry.kind == platform::EntryKind::Link && platform::is_folder(nestrel / entry.name));
            children.push_back(is_folder ? name + "/" : name);
        }
        return children;
    }

    std::string utc_date()
    {
        auto seconds
            = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
        // A clock set before 1970 is read as 1970-01-01.
        std::time_t time = seconds < 0 ? 0 : static_cast<std::time_t>(seconds);
        std::tm parts {};
        ::gmtime_r(&time, &parts);
        // tm_year counts from 1900 and tm_mon from 0, so 125, 0, 31 becomes 2025-01-31.
        return fmt::format("{:04}-{:02}-{:02}", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
    }

    std::optional<std::uint64_t> parse_count(std::string_view text)
    {
        // from_chars takes no plus sign, so one is removed first. The rest must be digits to the
        // end: "+42" gives 42, while "", "-1", "42 KB" and a number too large for 64 bits give
        // nothing.
        if (text.starts_with('+'))
            text.remove_prefix(1);
        std::uint64_t value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || error != std::errc() || end != text.data() + text.size())
            return std::nullopt;
        return value;
    }

}

Result<std::string> git_with_index(
    std::string_view folder, std::vector<std::string> const& args, std::string const& index)
{
    // With its own index file, git leaves the worktree's real index and whatever the user has
    // staged untouched. Calls that build on each other must pass the same path.
    return worktrees::git_capture_env(folder, { { "GIT_INDEX_FILE", index } }, args);
}

// Returns nothing when the tree holds all that matters, otherwise the reason it does not. A failed
// git command also counts as a reason, so an unchecked folder is not taken for complete.
std::optional<std::string> archive_gaps(std::string_view worktree, std::string_view tree)
{
    auto listed = worktrees::git_capture(worktree, { "ls-tree", "-r", "-z", std::string(tree) });
    if (!listed)
        return listed.error().message;
    std::vector<std::string> items;
    for (auto record : nul_pieces(*listed)) {
        auto tab = record.find('\t');
        // A record is mode, type and id, then a tab and the path. Mode 160000 is a nested
        // repository, of which the tree keeps only a commit id and none of the files.
        if (tab == std::string_view::npos || !record.substr(0, tab).starts_with("160000 "))
            continue;
        auto path = record.substr(tab + 1);
        // Counts only where a .git entry exists in the folder; a submodule that was not checked
        // out has nothing there to lose.
        if (platform::path_status(fs::path(worktree) / std::string(path) / ".git", platform::Links::NoFollow))
            items.push_back(fmt::format("{}/ (its own git repository)", path));
    }
    // git add passes over ignored files, so the tree cannot reveal them and they are listed
    // separately.
    auto ignored = worktrees::git_capture(
        worktree, { "ls-files", "-z", "--others", "--ignored", "--exclude-standard", "--directory" });
    if (!ignored)
        return ignored.error().message;
    std::vector<std::string> entries;
    for (auto piece : nul_pieces(*ignored))
        entries.emplace_back(piece);
    for (auto const& entry : match_folder_prefixes(entries, nestrel_children(worktree)))
        items.push_back(fmt::format("{} (ignored, not a cache)", entry));
    if (items.empty())
        return std::nullopt;
    std::string listed_items;
    for (std::size_t i = 0; i < items.size() && i < 5; ++i)
        listed_items += (i ? ", " : "") + items[i];
    // The first five are named and the rest counted: seven items end in " and 2 more".
    if (items.size() > 5)
        listed_items += fmt::format(" and {} more", items.size() - 5);
    return fmt::format("an archive cannot hold {}, so the folder is kept", listed_items);
}

Result<std::string> snapshot_tree(std::string_view worktree)
{
    auto git_folder = TRY(worktrees::git_capture(worktree, { "rev-parse", "--absolute-git-dir" }));
    // The index lies in the git directory, outside the working files, so that add -A does not pick
    // it up.
    auto index
        = (fs::path(git_folder) / fmt::format("vemra-archive-index-{}-{}", platform::this_process_id(), index_counter.fetch_add(1)))
              .string();
    // A TRY inside the lambda leaves only the lambda, so the temporary index is removed on failure
    // as well.
    auto result = [&]() -> Result<std::string> {
        // Starting from HEAD keeps tracked files that match an ignore rule, which add -A would
        // skip in an empty index. If HEAD cannot be read, as before the first commit, the index
        // starts empty.
        if (!git_with_index(worktree, { "read-tree", "HEAD" }, index))
            TRY(git_with_index(worktree, { "read-tree", "--empty" }, index));
        TRY(git_with_index(worktree, { "add", "-A", "--", "." }, index));
        auto tree = TRY(git_with_index(worktree, { "write-tree" }, index));
        if (auto gaps = archive_gaps(worktree, tree))
            return fail(std::move(*gaps));
        return tree;
    }();
    (void)platform::remove_path(fs::path(index));
    return result;
}

bool archived_tree_matches(std::string_view worktree, std::string_view ref_name)
{
    // Only archive refs count as proof; a branch that happens to hold the same tree does not.
    if (!ref_name.starts_with(archive_ref_prefix))
        return false;
    auto archived
        = worktrees::git_capture(worktree, { "rev-parse", "--verify", "-q", fmt::format("{}^{{tree}}", ref_name) });
    if (!archived)
        return false;
    auto current = snapshot_tree(worktree);
    // Equal tree ids mean equal names, modes and content. A file edited after archiving changes
    // the id, and a failed snapshot counts as no match.
    return current && !current->empty() && *current == *archived;
}

Result<ArchiveResult> archive_task_ref(std::string_view repo, std::string_view worktree)
{
    auto tree = TRY(snapshot_tree(worktree));
    auto label = archive_label(worktree);
    auto prefix = fmt::format("{}{}", archive_ref_prefix, archive_key(label));
    // An archive of this worktree with the same tree is reused, marked by the final true, so
    // repeated calls on unchanged files add no refs.
    for (auto const& ref : list_archive_refs(repo, fmt::format("{}-*", prefix))) {
        if (ref.tree == tree)
            return ArchiveResult { std::string(worktree), label, ref.name, ref.commit, true };
    }
    auto head = TRY(worktrees::git_capture(worktree, { "rev-parse", "--verify", "HEAD" }));
    auto message = fmt::format(
        "Vemra archive of {}\n\nWorktree: {}\nArchived before asking to remove the folder (ADR-152).", label, worktree);
    // HEAD as parent keeps the branch's own commits reachable through the archive too. commit-tree
    // moves no branch, and the identity given with -c spares the user from configuring one.
    auto commit = TRY(worktrees::git_capture(worktree,
        { "-c", "user.name=Vemra Ostley", "-c", "user.email=" + worktrees::commit_email(), "commit-tree",
            "--no-gpg-sign", tree, "-p", head, "-m", message }));
    auto base = fmt::format("{}-{}", prefix, utc_date());
    std::vector<std::string> taken;
    for (auto const& ref : list_archive_refs(repo, archive_ref_prefix))
        taken.push_back(ref.name);
    auto name = base;
    // The second archive of a day gets "-2" after the date, the third "-3".
    for (std::uint64_t n = 2; std::ranges::find(taken, name) != taken.end(); ++n)
        name = fmt::format("{}-{}", base, n);
    // Until this ref exists nothing points at the new commit, and git's garbage collection could
    // drop it.
    TRY(worktrees::git_capture(repo, { "update-ref", "-m", "vemra archive", name, commit, "" }));
    // Files may have changed since the first snapshot, so the folder is compared again; on a
    // mismatch the call fails but the ref stays.
    if (!archived_tree_matches(worktree, name))
        return fail(fmt::format("archive {} does not match {}; the folder is kept", name, worktree));
    return ArchiveResult { std::string(worktree), label, name, commit, false };
}

WorktreeFacts recheck_item(WorktreeTarget const& target, InUseSnapshot const& snapshot)
{
    auto facts = worktree_facts(target, snapshot);
    for (auto const& [folder, ref] : snapshot.archived) {
        // The folder comparison comes first because the tree comparison runs several git commands.
        if (same_folder_both_ways(folder, target.worktree) && archived_tree_matches(target.worktree, ref)) {
            facts.archive_proof = true;
            break;
        }
    }
    // A confirmation is matched by folder alone, whatever the folder now contains.
    facts.user_confirmed = std::ranges::any_of(
        snapshot.confirmed, [&](std::string const& folder) { return same_folder_both_ways(folder, target.worktree); });
    return facts;
}

std::optional<std::uint64_t> archive_disk_usage(std::string_view repo, std::vector<std::string> const& revisions)
{
    std::vector<std::string> args { "rev-list", "--objects", "--disk-usage" };
    args.insert(args.end(), revisions.begin(), revisions.end());
    // --not reverses what follows it, so the revisions must come before. What remains is the size
    // of objects that no branch or tag reaches.
    for (auto const* tail : { "--not", "--branches", "--tags" })
        args.emplace_back(tail);
    auto usage = worktrees::git_capture(repo, args);
    if (!usage)
        return std::nullopt;
    return parse_count(*usage);
}

ArchiveRefList list_archive_refs_with_sizes(std::string_view repo)
{
    ArchiveRefList list;
    for (auto const& ref : list_archive_refs(repo, archive_ref_prefix))
        list.refs.push_back({ ref.name, ref.commit, archive_disk_usage(repo, { ref.name }) });
    // The total is measured in one call, not summed, because an object shared by two archives
    // would count twice. If measuring fails, the total is 0, while a single ref's size stays
    // empty.
    if (!list.refs.empty())
        list.bytes = archive_disk_usage(repo, { fmt::format("--glob={}*", archive_ref_prefix) }).value_or(0);
    // Warns above 5 GiB or 50 refs: 50 refs are still accepted, 51 are not.
    list.warn = list.bytes > 5'368'709'120ull || list.refs.size() > 50;
    return list;
}

std::vector<ArchiveOutcome> archive_pending(
    std::string_view repo, InUseSnapshot const& snapshot, std::uint32_t age_limit_days)
{
    std::vector<ArchiveOutcome> pending;
    for (auto const& entry : worktree_list(repo)) {
        if (worktrees::in_trash_folder(entry.path))
            continue;
        auto checked = check_item({ std::string(repo), entry.path }, snapshot, CheckKind::Remove, age_limit_days);
        if (checked)
            continue;
        auto const& failed = checked.error().failed;
        // One failed check of another kind rules the worktree out, since an archive only makes up
        // for unmerged or uncommitted work.
        bool only_work = std::ranges::all_of(
            failed, [](HygieneReason code) { return code == HygieneReason::Merged || code == HygieneReason::Clean; });
        if (only_work)
            pending.push_back({ entry.path, entry.branch, failed, std::nullopt, std::nullopt });
    }
    if (pending.empty())
        return pending;
    // Taken only when there is something to archive, and held until the function returns so that
    // it covers the whole batch.
    auto lock = hygiene_lock(fs::path(repo));
    for (auto& outcome : pending) {
        // A lock that was not obtained is reported on each entry, so the caller still sees which
        // worktrees are pending.
        if (!lock) {
            outcome.error = lock.error().message;
            continue;
        }
        // A failure stays with its own entry and the loop goes on to the next worktree.
        if (auto archived = archive_task_ref(repo, outcome.path))
            outcome.archive = std::move(*archived);
        else
            outcome.error = std::move(archived.error().message);
    }
    return pending;
}

ArchiveRefList hygiene_archive_refs(std::string const& repo)
{
    return list_archive_refs_with_sizes(repo);
}

std::vector<ArchiveOutcome> hygiene_archive_pending(tasks::LiveTasks const& live, shell::Windows& windows, std::string const& repo)
{
    auto snapshot = in_use_snapshot(live, windows);
    // Without a home folder the settings are read with an empty path.
    auto settings = read_hygiene_settings(platform::home_folder().value_or(fs::path()));
    return archive_pending(repo, snapshot, settings.worktree_age_days);
}

}
