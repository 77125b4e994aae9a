#include "worktrees/merge_branch.h"

#include "platform/folder.h"
#include "platform/process_cwds.h"
#include "worktrees/git_runner.h"
#include "worktrees/git_text.h"
#include "worktrees/merge_records.h"
#include "worktrees/removal_guards.h"
#include "tools/text.h"
#include "worktrees/step_hook.h"
#include "worktrees/worktree_records.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

namespace ostley::worktrees {

namespace {

    namespace fs = std::filesystem;

    // Writes the record into `<project>/.nestrel/merged/` reached without following links, through a
    // temporary file renamed over the old record, so a reader sees a whole record or none.
    void write_merge_record(std::string_view project, std::string_view copy, MergeRecord const& record)
    {
        auto path = merge_record_path(copy);
        if (!path)
            return;
        auto folder = platform::Folder::open_beneath(project, ".nestrel/merged", platform::CreateMissing::Yes);
        if (!folder)
            return;
        (void)folder->write_atomic(path->filename().string(), json::to_compact(record));
    }

    // The merge record, when this merge made a merge commit with the branch tip as its second parent.
    void record_merge(std::string_view project, std::string_view copy, std::string_view branch)
    {
        if (!merge_record_path(copy))
            return;
        auto sha = git_stdout(project, { "rev-parse", "HEAD" });
        if (!sha)
            return;
        auto second = git_stdout(project, { "rev-parse", "--verify", "--quiet", "HEAD^2" });
        auto tip = git_stdout(project, { "rev-parse", "--verify", "--quiet", fmt::format("refs/heads/{}", branch) });
        if (!second || !tip || trim_white_space(*second) != trim_white_space(*tip))
            return;
        write_merge_record(project, copy, MergeRecord { std::string(trim_white_space(*sha)), std::string(branch) });
    }

    // Beside the copy while git removes it after its merge: a copy found with this mark was cut short
    // in its removal, so the files missing from it were deleted by the removal, not by the agent.
    std::string removal_mark_path(std::string_view copy)
    {
        auto side = task_meta_path(copy);
        return side.substr(0, side.size() - std::string_view(".task.json").size()) + ".removing";
    }

    bool removal_begun(std::string_view copy)
    {
        return platform::path_status(removal_mark_path(copy), platform::Links::NoFollow).has_value();
    }

    void set_removal_mark(std::string_view copy)
    {
        fs::path mark(removal_mark_path(copy));
        auto folder = platform::Folder::open(mark.parent_path());
        if (!folder)
            return;
        if (auto file = folder->open_append(mark.filename().string(), 0644))
            (void)platform::sync_file(*file);
    }

    void clear_removal_mark(std::string_view copy)
    {
        (void)platform::remove_path(removal_mark_path(copy));
    }

    // A lock that git leaves when it is killed halfway makes every later git command of the folder
    // fail with "Unable to create '…index.lock': File exists". It is left over when no process has it
    // open and no git working in the folder started before it was made: then it is removed, and the
    // answer says so. Otherwise it is said in words, with its path.
    Result<std::optional<std::string>> clear_stale_index_lock(std::string_view folder)
    {
        auto lock = git_capture(folder, { "rev-parse", "--path-format=absolute", "--git-path", "index.lock" });
        if (!lock)
            return std::optional<std::string> {};
        auto path = fs::path(std::string(trim_white_space(*lock)));
        auto parent = platform::Folder::open(path.parent_path());
        if (!parent)
            return std::optional<std::string> {};
        auto name = path.filename().string();
        auto info = parent->status(name);
        if (!info)
            return std::optional<std::string> {};
        auto refusal = fail(fmt::format("git's lock file {} is left from a git command that was interrupted. If no git program is working "
                                        "in this project now, delete that file and try again.",
            path.string()));
        if (info->kind != platform::EntryKind::File || platform::file_open_by_any_process(path) != platform::OpenAnswer::None)
            return refusal;
        std::vector<fs::path> places;
        for (auto const& place : { fs::path(std::string(folder)), path.parent_path() }) {
            auto real = platform::real_path(place);
            places.push_back(real ? *real : place);
        }
        if (auto common = git_capture(folder, { "rev-parse", "--path-format=absolute", "--git-common-dir" })) {
            if (auto real = platform::real_path(fs::path(std::string(trim_white_space(*common)))))
                places.push_back(real->parent_path());
        }
        double made = double(info->modified_ns) / 1e9;
        // A git that started before the lock was made may be the one that made it, between closing
        // the lock and renaming it into place.
        if (auto earliest = platform::earliest_process_start("git", places); earliest && *earliest <= made + 1)
            return refusal;
        // Removed only while the name is still the file looked at.
        auto again = parent->status(name);
        if (!again || again->inode != info->inode || again->device != info->device || !parent->remove_file(name))
            return refusal;
        return std::optional<std::string>(
            fmt::format("Vemra removed git's lock file {}, which a git command that was interrupted had left", path.string()));
    }

    std::string with_notes(std::string text, std::vector<std::string> const& notes)
    {
        for (auto const& note : notes)
            text += fmt::format(" ({})", note);
        return text;
    }

    // Whether the program's merge of `branch` is in the project already: a merge commit in HEAD's
    // history whose second parent is the branch's tip.
    bool already_merged(std::string_view project, std::string_view branch)
    {
        auto tip = git_capture(project, { "rev-parse", "-q", "--verify", fmt::format("refs/heads/{}", branch) });
        if (!tip)
            return false;
        auto merges = git_capture(project, { "rev-list", "--merges", "--parents", "--ancestry-path", *tip + "..HEAD" });
        if (!merges)
            return false;
        for (auto line : tools::split_lines(*merges)) {
            std::vector<std::string_view> parts;
            for (std::size_t start = 0; start <= line.size();) {
                auto end = std::min(line.find(' ', start), line.size());
                parts.push_back(line.substr(start, end - start));
                start = end + 1;
            }
            if (parts.size() >= 3 && parts[2] == *tip)
                return true;
        }
        return false;
    }

    // A merge of a task branch that a kill cut short in the project: concluded when git had merged
    // without conflicts (or forgotten when its commit was made already), else said in words.
    // Answers the branch that was concluded.
    Result<std::optional<std::string>> settle_interrupted_merge(std::string_view project)
    {
        auto merging = git_capture(project, { "rev-parse", "-q", "--verify", "MERGE_HEAD" });
        if (!merging)
            return std::optional<std::string> {};
        std::optional<std::string> branch;
        if (auto refs = git_capture(project, { "for-each-ref", "--format=%(objectname) %(refname:short)", "refs/heads/nestrel/" })) {
            for (auto line : tools::split_lines(*refs)) {
                if (line.starts_with(*merging + " "))
                    branch = std::string(line.substr(merging->size() + 1));
            }
        }
        if (!branch)
            return fail("This project is in the middle of a merge that Vemra did not start. Finish it (commit) or abort it "
                        "(git merge --abort) in the project, then merge again.");
        if (git_succeeds(project, { "merge-base", "--is-ancestor", *merging, "HEAD" })) {
            TRY(git_capture(project, { "merge", "--quit" }));
            return branch;
        }
        auto unmerged = git_capture(project, { "diff", "--name-only", "--diff-filter=U" });
        if (!unmerged || !unmerged->empty())
            return fail(fmt::format("This project is still in the middle of merging {}, which stopped on conflicts. Resolve them and "
                                    "commit, or abort that merge (git merge --abort), then merge again.",
                *branch));
        TRY(git_with_identity(project, { "commit", "--no-edit" }));
        return branch;
    }

    // What follows the merge commit: the record, the plans, the copy's removal and the branch's.
    BranchMerge clean_up_merged(std::string_view project, std::string_view copy, std::string_view branch, MergeSteps const& steps,
        std::string text)
    {
        BranchMerge merge { std::move(text), std::nullopt };
        record_merge(project, copy, branch);
        reach_step("recorded");
        if (steps.carry_plans)
            steps.carry_plans(copy, project);
        reach_step("plans-kept");
        if (auto allowed = check_item(project, copy, CheckKind::RemoveMerged); !allowed) {
            merge.warning = std::move(allowed.error().message);
            return merge;
        }
        set_removal_mark(copy);
        reach_step("removal-begun");
        if (auto removed = git_worktree_remove(project, copy); !removed) {
            merge.warning = std::move(removed.error().message);
            return merge;
        }
        clear_removal_mark(copy);
        reach_step("copy-removed");
        (void)git_capture(project, { "branch", "-D", "--end-of-options", std::string(branch) });
        reach_step("branch-deleted");
        return merge;
    }

}

Result<std::string> check_repo_head(std::string_view folder)
{
    auto run = TRY(run_git_process(folder, { "rev-parse", "HEAD" }));
    auto head = std::string(trim_white_space(run.out));
    if (run.exit_code != 0 || head.empty())
        return fail(fmt::format("{} is not a git repository", folder));
    return head;
}

Result<BranchMerge> merge_task_branch(std::string_view project, std::string_view copy, std::string_view branch, MergeSteps const& steps)
{
    auto text = fmt::format("merged {}", branch);
    std::vector<std::string> notes;
    if (auto removed = TRY(clear_stale_index_lock(project)))
        notes.push_back(std::move(*removed));
    auto concluded = TRY(settle_interrupted_merge(project));
    if (concluded && *concluded != branch)
        text += fmt::format(" (Vemra first finished the interrupted merge of {})", *concluded);
    // A retry after the work was merged only finishes what the clean-up began: committing the copy
    // now would commit the removal's deletions and merge them into the project.
    if (concluded == branch || already_merged(project, branch))
        return clean_up_merged(project, copy, branch, steps, with_notes(std::move(text), notes));
    if (removal_begun(copy) && !git_capture(copy, { "ls-files", "--deleted" }).value_or("?").empty())
        return fail(fmt::format("{} was being removed when Vemra stopped, and files that its branch holds are missing from it. "
                                "Vemra won't commit their removal; the task's commits are on {}.",
            copy, branch));

    if (auto removed = TRY(clear_stale_index_lock(copy)))
        notes.push_back(std::move(*removed));
    TRY(git_capture(copy, { "add", "-A" }));
    reach_step("staged");
    if (!git_succeeds(copy, { "diff", "--cached", "--quiet" })) {
        TRY(git_with_identity(copy, { "commit", "-m", "session changes" }));
        reach_step("committed");
    }
    auto message = fmt::format("Merge session {}", branch);
    TRY(git_with_identity(project, { "merge", "--no-ff", "-m", message, "--end-of-options", std::string(branch) }));
    reach_step("merged");

    // From here on the work is in the project: what fails now is reported beside the kept merge.
    return clean_up_merged(project, copy, branch, steps, with_notes(std::move(text), notes));
}

Result<std::optional<BranchMerge>> finish_unlisted_merge(std::string_view project, std::string_view copy, std::string_view branch)
{
    if (platform::path_status(fs::path(copy), platform::Links::NoFollow) || !already_merged(project, branch))
        return std::optional<BranchMerge> {};
    (void)git_capture(project, { "branch", "-D", "--end-of-options", std::string(branch) });
    (void)platform::remove_path(task_meta_path(copy));
    clear_removal_mark(copy);
    return std::optional<BranchMerge> { BranchMerge { fmt::format("merged {}", branch), std::nullopt } };
}

std::string merge_text(BranchMerge const& merge)
{
    if (!merge.warning)
        return merge.text;
    return fmt::format("{} — the merge is kept, but Vemra could not clean up the safe copy: {}", merge.text, *merge.warning);
}

}
