#include "worktrees/merge_branch.h"

#include "platform/nofollow_fs.h"
#include "worktrees/git_runner.h"
#include "worktrees/git_text.h"
#include "worktrees/merge_records.h"
#include "worktrees/removal_guards.h"
#include "worktrees/step_hook.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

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
        auto folder = platform::open_folder_beneath(project, ".nestrel/merged", platform::CreateMissing::Yes);
        if (!folder)
            return;
        auto name = path->filename().string();
        auto temporary = fmt::format(".{}.{}.tmp", name, ::getpid());
        int fd = ::openat(folder->get(), temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        auto text = json::to_compact(record);
        bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        written = ::fsync(fd) == 0 && written;
        ::close(fd);
        if (!written || ::renameat(folder->get(), temporary.c_str(), folder->get(), name.c_str()) != 0)
            ::unlinkat(folder->get(), temporary.c_str(), 0);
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
    BranchMerge merge { fmt::format("merged {}", branch), std::nullopt };
    record_merge(project, copy, branch);
    reach_step("recorded");
    if (steps.carry_plans)
        steps.carry_plans(copy, project);
    reach_step("plans-kept");
    if (auto allowed = check_item(project, copy, CheckKind::RemoveMerged); !allowed) {
        merge.warning = std::move(allowed.error().message);
        return merge;
    }
    if (auto removed = git_worktree_remove(project, copy); !removed) {
        merge.warning = std::move(removed.error().message);
        return merge;
    }
    reach_step("copy-removed");
    (void)git_capture(project, { "branch", "-D", "--end-of-options", std::string(branch) });
    reach_step("branch-deleted");
    return merge;
}

std::string merge_text(BranchMerge const& merge)
{
    if (!merge.warning)
        return merge.text;
    return fmt::format("{} — the merge is kept, but Vemra could not clean up the safe copy: {}", merge.text, *merge.warning);
}

}
