/*
 * Reads a folder's branches and uncommitted changes through git, and moves the folder to another
 * branch once a chain of checks has passed. switch_branch looks for tasks working in the folder,
 * then hands over to switch_branch_checked, which tests the name, takes a listing with
 * list_branches, compares the request with it, asks for consent over uncommitted changes and, for
 * an existing branch, looks for hidden files that would be replaced. After git has run, a second
 * listing helps decide whether the switch took effect and is also the answer. Nothing is
 * remembered between calls.
 */
#include "worktrees/branch_switch.h"

#include "base/unicode_text.h"
#include "platform/folder.h"
#include "tools/text.h"
#include "worktrees/git_text.h"
#include "worktrees/repo_checks.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <unordered_set>

namespace ostley::worktrees {

namespace {

    namespace fs = std::filesystem;

    constexpr std::string_view copy_branch_prefix = "nestrel/";
    constexpr std::size_t most_clashes_named = 5;

    fs::path canonical_or_given(std::string_view folder)
    {
        // A path that cannot be resolved is compared in the spelling given, so the task guard
        // still gets an answer for it.
        auto canonical = platform::real_path(fs::path(folder));
        return canonical ? *canonical : fs::path(folder);
    }

    // Whether `path` is `folder` or lies below it, compared by whole components.
    bool lies_within(fs::path const& path, fs::path const& folder)
    {
        // The walk stops at the first component that differs. For the folder /a/b, the path /a/bc
        // stops at "b" against "bc" and is outside, although its text starts with the folder's.
        auto [folder_end, path_at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
        if (folder_end == folder.end())
            return true;
        // "/a/b/" ends in an empty component that "/a/b/c" does not have in that place.
        return std::next(folder_end) == folder.end() && folder_end->empty();
    }

    // Only `blocked` is filled in, so a caller has to look at it before it reads the other fields.
    BranchList blocked_list(std::string_view sentence)
    {
        BranchList list;
        list.blocked = std::string(sentence);
        return list;
    }

    // A Unicode white-space character or a C0 or C1 control character.
    bool refused_in_name(char32_t c)
    {
        return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || is_unicode_white_space(c);
    }

    bool has_refused_character(std::string_view name)
    {
        auto points = decode_utf8(name);
        // Bytes that do not decode are refused, since their characters cannot be checked. An empty
        // name passes here and is caught after trimming in switch_branch_checked.
        if (!points)
            return true;
        return std::ranges::any_of(*points, refused_in_name);
    }

    std::string consent_text(std::vector<std::string> const& changes)
    {
        auto count = changes.size() == 1 ? std::string("1 uncommitted change") : fmt::format("{} uncommitted changes", changes.size());
        std::string shown;
        // Three changes at most are named. Five changes give "5 uncommitted changes" with three
        // names and an ellipsis, while exactly three give no ellipsis.
        for (std::size_t i = 0; i < changes.size() && i < 3; ++i) {
            if (i > 0)
                shown += ", ";
            shown += changes[i];
        }
        return fmt::format("needs-consent: You have {} in this folder ({}{}).", count, shown, changes.size() > 3 ? ", \u2026" : "");
    }

}

std::vector<std::string> local_branch_names(std::string_view listing)
{
    std::vector<std::string> names;
    for (auto line : tools::split_lines(listing)) {
        // The slash is part of the prefix, so nestrel/fix is dropped while nestrel-fix stays in
        // the list.
        if (!line.starts_with(copy_branch_prefix))
            names.emplace_back(line);
    }
    return names;
}

std::optional<std::string> porcelain_changed_path(std::string_view line)
{
    // A porcelain line is two status columns, a blank and the path: " M a.txt" gives "a.txt". A
    // rename keeps git's "old -> new" text as one entry.
    if (line.size() < 4)
        return std::nullopt;
    auto path = line.substr(3);
    // Files in the program's own folder are not the user's changes, so they must not lead to a
    // consent question.
    if (path.starts_with(".nestrel/"))
        return std::nullopt;
    return std::string(path);
}

IgnoredEntries split_ignored_entries(std::vector<std::string> const& entries)
{
    IgnoredEntries split;
    // git marks an ignored folder with a trailing slash and does not list what is in it, so
    // ignored_file_guard has to treat the two groups differently.
    for (auto const& entry : entries)
        (entry.ends_with('/') ? split.folders : split.files).push_back(entry);
    return split;
}

std::vector<std::string> git_nul_list(std::string_view folder, GitArgs const& args)
{
    auto output = run_git(folder, args).value_or("");
    std::vector<std::string> entries;
    // The -z output ends each path with a NUL, which leaves an empty piece after the last one. In
    // this form git does not quote unusual names, so the paths can be compared and looked up on
    // disk as they are.
    for (auto piece : tools::split_on(output, '\0')) {
        if (!piece.empty())
            entries.emplace_back(piece);
    }
    return entries;
}

BranchList list_branches(std::string_view folder)
{
    // Inside a subfolder git would answer for the enclosing repository, so this has to be settled
    // before the other commands run.
    if (!is_repo_root(folder))
        return blocked_list(not_own_repository_text);
    if (!run_git(folder, { "rev-parse", "--verify", "-q", "HEAD" }))
        return blocked_list(no_first_commit_text);

    BranchList list;
    // On a detached HEAD symbolic-ref fails. That is no reason to block: `current` keeps its
    // default and the branches are still listed.
    if (auto current = run_git(folder, { "symbolic-ref", "-q", "--short", "HEAD" }); current && !current->empty())
        list.current = std::move(*current);
    list.branches = local_branch_names(run_git(folder, { "for-each-ref", "--format=%(refname:short)", "refs/heads/" }).value_or(""));
    std::ranges::stable_sort(list.branches);
    // run_git keeps leading blanks, which are part of a status line's first column.
    auto status = run_git(folder, { "status", "--porcelain", "--untracked-files=all" }).value_or("");
    // With --untracked-files=all a new folder is listed file by file, so the number in the consent
    // text counts its files and not the folder as one.
    for (auto line : tools::split_lines(status)) {
        if (auto path = porcelain_changed_path(line))
            list.changes.push_back(std::move(*path));
    }
    return list;
}

std::optional<std::string> guard_direct_tasks(std::string_view folder, std::vector<ActiveTask> const& tasks)
{
    auto project = canonical_or_given(folder);
    auto own = project / ".nestrel";
    for (auto const& task : tasks) {
        auto workspace = canonical_or_given(task.workspace);
        // For the project /p, a task in /p or /p/src refuses the switch, while one in
        // /p/.nestrel/x or /q does not. Both sides went through canonical_or_given, so that
        // different spellings of one folder can still match.
        if (lies_within(workspace, project) && !lies_within(workspace, own))
            return fmt::format("A task is working directly in this folder (\"{}\"). Stop it before switching branches, so its files "
                               "don't change under it.",
                task.prompt);
    }
    return std::nullopt;
}

std::optional<std::string> ignored_file_guard(std::string_view folder, std::string_view name)
{
    // git switch overwrites ignored files without asking, so these clashes have to be found before
    // it runs.
    auto ignored = git_nul_list(folder, { "ls-files", "-z", "--others", "--ignored", "--exclude-standard", "--directory" });
    if (ignored.empty())
        return std::nullopt;
    auto split = split_ignored_entries(ignored);
    // The set holds views into `split.files`, which must stay unchanged while the set is in use.
    std::unordered_set<std::string_view> files(split.files.begin(), split.files.end());
    // The full ref name makes git read the branch even when a tag has the same name.
    auto tracked = git_nul_list(folder, { "ls-tree", "-r", "-z", "--name-only", fmt::format("refs/heads/{}", name) });

    std::vector<std::string> clashes;
    for (auto const& path : tracked) {
        bool clash = files.contains(path);
        if (!clash) {
            clash = std::ranges::any_of(split.folders, [&](std::string const& entry) {
                if (!path.starts_with(entry))
                    return false;
                // The entry "build/" alone proves no clash. If the branch tracks build/out.txt,
                // that file must also exist here, and a symbolic link counts as itself, wherever
                // it points.
                return platform::path_status(fs::path(folder) / path, platform::Links::NoFollow).has_value();
            });
        }
        if (clash)
            clashes.push_back(path);
        // The message names five files at most, so the search can end early and further clashes go
        // unmentioned.
        if (clashes.size() == most_clashes_named)
            break;
    }
    if (clashes.empty())
        return std::nullopt;
    std::string joined;
    for (auto const& path : clashes)
        joined += (joined.empty() ? "" : ", ") + path;
    return fmt::format("Vemra didn't switch to {}: it has its own copy of {}, which your git ignore rules hide here, so switching "
                       "would replace your local file. Nothing was changed. Move or back up the file first.",
        name, joined);
}

std::string switch_refusal_text(std::string_view name, std::string_view git_error)
{
    auto line = first_meaningful_line(git_error);
    auto said = strip_repeated_prefix(strip_repeated_prefix(line, "error: "), "fatal: ");
    return fmt::format("Vemra didn't switch to {}: git refused because an uncommitted change would be overwritten or the branch is "
                       "in use. Nothing was changed. Commit or stash your changes first. git said: {}",
        name, said);
}

Result<BranchList> switch_branch_checked(std::string_view folder, std::string_view name, bool create, bool carry)
{
    // git would read such a name as an option. The two tests on the name's text come before
    // list_branches because they need no git process.
    if (name.starts_with('-'))
        return fail("A branch name can't start with a dash. Try e.g. fix-login.");
    if (has_refused_character(name))
        return fail("A branch name can't have spaces or control characters. Try dashes, e.g. fix-login.");
    auto before = list_branches(folder);
    if (before.blocked)
        return fail(*before.blocked);
    // Steps above refuse every blank, so trimming changes nothing that gets this far; it is kept
    // so that the name in the messages is the name as the checks saw it.
    auto branch = std::string(trim_unicode(name));
    if (branch.empty())
        return fail("Type a name for the branch.");
    if (branch.starts_with(copy_branch_prefix))
        return fail(fmt::format("{} belongs to a task's safe copy. Names starting with nestrel/ are kept for safe copies.", branch));
    // A name for an existing branch needs no format check, because it must match an entry of the
    // listing below.
    if (create && !run_git(folder, { "check-ref-format", "--branch", branch }))
        return fail(fmt::format("{} isn't a valid branch name.", branch));
    bool known = std::ranges::find(before.branches, branch) != before.branches.end();
    if (known && create)
        return fail(fmt::format("A branch called {} already exists. Pick it from the list instead.", branch));
    // Without this, git switch could create a local branch from a remote one of the same name.
    if (!known && !create)
        return fail(fmt::format("This project has no branch called {}.", branch));
    // Choosing the branch the folder is already on returns before the consent question, as no file
    // would move.
    if (!create && before.current == branch)
        return before;
    if (!before.changes.empty() && !carry)
        return fail(consent_text(before.changes));

    // A new branch starts at HEAD and tracks the same files, so it cannot bring a file that
    // replaces an ignored one.
    if (!create) {
        if (auto refusal = ignored_file_guard(folder, branch))
            return fail(std::move(*refusal));
    }
    auto switched = create ? run_git(folder, { "switch", "--create", branch, "--end-of-options", "HEAD" })
                           : run_git(folder, { "switch", "--end-of-options", branch });
    auto after = list_branches(folder);
    // git can report failure after the branch has changed, for example when a post-checkout hook
    // fails. A different current branch therefore counts as a switch too, and the refusal text is
    // left for the case where nothing moved.
    if (switched || after.current != before.current)
        return after;
    return fail(switch_refusal_text(branch, switched.error().message));
}

Result<BranchList> switch_branch(
    std::vector<ActiveTask> const& active, std::string_view folder, std::string_view name, bool create, bool carry)
{
    // The guard comes first, so a busy folder is reported even when the name would be refused as
    // well.
    if (auto refusal = guard_direct_tasks(folder, active))
        return fail(std::move(*refusal));
    return switch_branch_checked(folder, name, create, carry);
}

}
