/*
 * Tells whether a project folder is a repository that task copies can be made from, and makes it
 * one when it is not. folder_readiness sorts the folder into four states; repo_readiness adds a
 * count of files for the user, and prepare_repo_ready acts on the state by creating the repository
 * and its first commit. Git failures on the way to that commit pass through isolation_error_text,
 * so the user reads a sentence instead of raw output.
 */
#include "worktrees/repo_ready.h"

#include "platform/folder.h"
#include "platform/known_folders.h"
#include "tools/text.h"
#include "worktrees/git_text.h"
#include "worktrees/repo_checks.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace ostley::worktrees {

namespace {

    std::string lower_ascii(std::string_view text)
    {
        std::string lower(text);
        std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
        return lower;
    }

    // Counts top-level entries, so a folder with many files in it adds one. A folder that cannot
    // be opened or listed counts as 0.
    std::uint64_t count_folder_entries(std::string_view folder)
    {
        auto opened = platform::Folder::open(std::filesystem::path(folder));
        if (!opened)
            return 0;
        auto entries = opened->list();
        if (!entries)
            return 0;
        return static_cast<std::uint64_t>(std::ranges::count_if(*entries, [](platform::FolderEntry const& entry) {
            return entry.name != ".DS_Store" && entry.name != ".nestrel" && entry.name != ".git";
        }));
    }

    std::uint64_t count_lines(std::string_view text)
    {
        return tools::split_lines(text).size();
    }

    // useConfigOnly stops git from making up an identity from the login and host name, which would
    // pass for a configured one. Author and committer can be set separately, so both are asked
    // for.
    bool has_identity(std::string_view folder)
    {
        return git_succeeds(folder, { "-c", "user.useConfigOnly=true", "var", "GIT_AUTHOR_IDENT" })
            && git_succeeds(folder, { "-c", "user.useConfigOnly=true", "var", "GIT_COMMITTER_IDENT" });
    }

}

std::optional<std::string> folder_unfit_for_repository(std::string_view folder)
{
    namespace fs = std::filesystem;
    // A path that cannot be resolved raises no objection here. The comparisons below use the
    // resolved path, so a link to the home folder is caught, while the message shows the folder as
    // it was given.
    auto resolved = platform::weakly_real_path(fs::path(folder));
    if (!resolved)
        return std::nullopt;
    auto const& real = *resolved;
    auto refusal = [&](std::string_view what) {
        return fmt::format("Vemra won't make a git repository of {}: it is {}. Choose the project's own folder.", folder, what);
    };
    // Must come before the first component is read below, because the root has no components.
    if (real == real.root_path())
        return refusal("the root of the file system");
    if (auto home = platform::home_folder()) {
        auto real_home = platform::weakly_real_path(*home);
        if (real_home && real == *real_home)
            return refusal("your home folder");
    }
    // Folders of the system, refused with everything beneath them, then folders that only hold
    // others' folders, refused themselves.
    static constexpr std::string_view system_trees[]
        = { "bin", "boot", "dev", "etc", "lib", "lib32", "lib64", "libx32", "proc", "run", "sbin", "sys", "usr" };
    static constexpr std::string_view system_folders[] = { "home", "media", "mnt", "opt", "root", "srv", "tmp", "var" };
    // For "/usr/local/app" the first component "usr" is enough to refuse. "/opt" is refused as a
    // single component, but "/opt/app" has two and passes.
    auto first = real.relative_path().begin()->string();
    bool top = std::distance(real.relative_path().begin(), real.relative_path().end()) == 1;
    if (std::ranges::find(system_trees, first) != std::end(system_trees)
        || (top && std::ranges::find(system_folders, first) != std::end(system_folders)))
        return refusal("a system folder");
    return std::nullopt;
}

// A failure of the first command counts as NotRepo whatever its cause. Nested covers a subfolder
// of a repository as well as the inside of a git directory, where git prints "false".
RepoReadiness folder_readiness(std::string_view folder)
{
    auto inside = git_capture(folder, { "rev-parse", "--is-inside-work-tree" });
    if (!inside)
        return RepoReadiness::NotRepo;
    if (*inside != "true" || !is_repo_root(folder))
        return RepoReadiness::Nested;
    return git_succeeds(folder, { "rev-parse", "--verify", "--quiet", "HEAD^{commit}" }) ? RepoReadiness::Ready
                                                                                         : RepoReadiness::Unborn;
}

std::string isolation_error_text(std::string_view git_error)
{
    auto line = first_meaningful_line(git_error);
    // The lowered copy serves the comparisons alone; the last message quotes git's line in its own
    // case. The phrases are git's English ones, so a translated message falls through to that
    // general sentence.
    auto lower = lower_ascii(line);
    if (lower.contains("invalid reference: head") || lower.contains("unborn") || lower.contains("not a valid object name: 'head'"))
        return "This project has no commits yet, so Vemra can't make an isolated copy of it. Create an initial commit, or "
               "work directly in the folder.";
    if (lower.contains("not a git repository"))
        return "This folder is not a git repository, so Vemra can't make an isolated copy of it. Initialise git, or work "
               "directly in the folder.";
    auto rest = strip_repeated_prefix(strip_repeated_prefix(line, "fatal: "), "error: ");
    return fmt::format("Vemra couldn't create an isolated copy of this project. git said: {}", rest);
}

std::uint64_t count_listed_files(std::string_view folder, GitArgs const& args)
{
    auto listed = git_capture(folder, args);
    if (!listed)
        return 0;
    return std::ranges::count_if(tools::split_lines(*listed), [](std::string_view line) {
        return !line.empty() && !line.starts_with(".nestrel/");
    });
}

Result<std::string> run_commit_step(std::string_view folder, GitArgs const& options, GitArgs const& args)
{
    // The options have to come first, since git accepts "-c name=value" only ahead of the
    // subcommand.
    GitArgs full = options;
    full.insert(full.end(), args.begin(), args.end());
    auto output = git_capture(folder, full);
    if (!output)
        return fail(isolation_error_text(output.error().message));
    return output;
}

RepoState repo_readiness(std::string_view folder)
{
    RepoState state { folder_readiness(folder), 0 };
    // Without a repository there is no index or ignore rule to ask, so plain entries are counted.
    // In an unborn one the untracked and the staged files are added; a path is in one list or the
    // other, so none counts twice.
    if (state.readiness == RepoReadiness::NotRepo)
        state.untracked = count_folder_entries(folder);
    else if (state.readiness == RepoReadiness::Unborn)
        state.untracked = count_listed_files(folder, { "ls-files", "--others", "--exclude-standard" })
            + count_listed_files(folder, { "ls-files", "--cached" });
    return state;
}

// Nothing is rolled back on failure. If a step after "init" fails, the repository stays, and a
// later call finds it Unborn and carries on without creating it again, so `initialized` is then
// false.
Result<PrepareRepoResult> prepare_repo_ready(std::string_view folder, bool include_files)
{
    PrepareRepoResult result;
    auto readiness = folder_readiness(folder);
    if (readiness == RepoReadiness::Ready)
        return result;
    if (readiness == RepoReadiness::Nested)
        return fail("this folder is inside another git repository (or is a git directory); Vemra works directly in it");
    // Checked for an unborn repository too, not just before "init", because staging everything in
    // such a folder would be just as wrong.
    if (auto unfit = folder_unfit_for_repository(folder))
        return fail(std::move(*unfit));
    if (readiness == RepoReadiness::NotRepo) {
        if (auto made = git_capture(folder, { "init", "-q" }); !made)
            return fail(isolation_error_text(made.error().message));
        result.initialized = true;
    }

    // Has to run before "add -A", or the program's own `.nestrel/` folder would be staged into the
    // first commit.
    exclude_nestrel_dir(folder);

    if (include_files) {
        if (auto added = git_capture(folder, { "add", "-A" }); !added)
            return fail(isolation_error_text(added.error().message));
        // With no commit yet, git compares the index with an empty tree, so every staged file is
        // listed. The number is for the result alone: if the command fails it stays 0 and the
        // commit still goes ahead.
        auto staged = git_capture(folder, { "diff", "--cached", "--name-only" });
        result.committed_files = staged ? count_lines(*staged) : 0;
    }

    // Identity and signing are set with "-c" for these commands alone, so the user's git
    // configuration is not changed.
    GitArgs options;
    if (!has_identity(folder)) {
        result.fallback_identity = true;
        options = { "-c", fmt::format("user.name={}", fallback_user_name), "-c", "user.email=" + commit_email() };
    }
    // Signing may need a key or a passphrase prompt, which could make the first commit fail or
    // wait.
    options.insert(options.end(), { "-c", "commit.gpgsign=false" });

    if (include_files) {
        TRY(run_commit_step(folder, options, { "commit", "-q", "--no-verify", "-m", "Initial commit" }));
    } else {
        // An empty first commit made from plumbing, so the index and the working files stay as they are.
        auto tree = TRY(run_commit_step(folder, options, { "mktree" }));
        // No parent is given, so this is a root commit. No branch points to it until "update-ref"
        // moves the one HEAD names.
        auto commit = TRY(run_commit_step(folder, options, { "commit-tree", tree, "-m", "Initial commit" }));
        // The empty old value makes git refuse when HEAD already names a commit.
        TRY(run_commit_step(folder, options, { "update-ref", "HEAD", commit, "" }));
    }
    return result;
}

}
