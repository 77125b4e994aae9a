#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "support/git_repo.h"
#include "support/scoped_env.h"
#include "worktrees/repo_checks.h"
#include "worktrees/repo_ready.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace ostley;
using namespace ostley::worktrees;
using ostley::testing::GitRepo;

namespace {

constexpr std::string_view no_commits = "This project has no commits yet, so Vemra can't make an isolated copy of it. Create an "
                                        "initial commit, or work directly in the folder.";
constexpr std::string_view not_a_repo = "This folder is not a git repository, so Vemra can't make an isolated copy of it. "
                                        "Initialise git, or work directly in the folder.";
constexpr std::string_view nested_refusal
    = "this folder is inside another git repository (or is a git directory); Vemra works directly in it";

std::string read_file(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), {} };
}

}

TEST(RepoReady, ReadinessOfFolders)
{
    struct Case {
        std::string name;
        GitRepo::Start start;
        std::function<std::string(GitRepo&)> prepare; // gives the folder to test
        RepoReadiness readiness;
        std::uint64_t untracked;
    };
    std::vector<Case> cases {
        { "empty folder", GitRepo::Start::EmptyFolder, [](GitRepo& r) { return r.text(); }, RepoReadiness::NotRepo, 0 },
        { "only own entries", GitRepo::Start::EmptyFolder,
            [](GitRepo& r) {
                r.write(".DS_Store", "");
                r.write(".nestrel/x", "");
                return r.text();
            },
            RepoReadiness::NotRepo, 0 },
        { "plain files", GitRepo::Start::EmptyFolder,
            [](GitRepo& r) {
                r.write("a", "");
                r.write("b/c", "");
                r.write(".git", "");
                return r.text();
            },
            RepoReadiness::NotRepo, 2 },
        { "missing folder", GitRepo::Start::EmptyFolder, [](GitRepo& r) { return r.text() + "/gone"; }, RepoReadiness::NotRepo, 0 },
        { "ready", GitRepo::Start::InitialCommit, [](GitRepo& r) { return r.text(); }, RepoReadiness::Ready, 0 },
        { "subfolder", GitRepo::Start::InitialCommit,
            [](GitRepo& r) {
                r.write("sub/x", "");
                return r.text() + "/sub";
            },
            RepoReadiness::Nested, 0 },
        { "inside .git", GitRepo::Start::InitialCommit, [](GitRepo& r) { return r.text() + "/.git"; }, RepoReadiness::Nested, 0 },
        { "bare", GitRepo::Start::EmptyFolder,
            [](GitRepo& r) {
                r.git_ok({ "init", "-q", "--bare" });
                return r.text();
            },
            RepoReadiness::Nested, 0 },
        { "no commits", GitRepo::Start::NoCommits,
            [](GitRepo& r) {
                r.write("one", "");
                r.write("two", "");
                r.write("ignored.log", "");
                r.write(".gitignore", "*.log\n.gitignore\n");
                r.write(".nestrel/state.json", "");
                return r.text();
            },
            RepoReadiness::Unborn, 2 },
        { "no commits, staged", GitRepo::Start::NoCommits,
            [](GitRepo& r) {
                r.write("one", "");
                r.git_ok({ "add", "one" });
                r.write("two", "");
                return r.text();
            },
            RepoReadiness::Unborn, 2 },
    };
    for (auto& c : cases) {
        GitRepo repo(c.start);
        auto folder = c.prepare(repo);
        auto state = repo_readiness(folder);
        EXPECT_EQ(state.readiness, c.readiness) << c.name;
        EXPECT_EQ(state.untracked, c.untracked) << c.name;
    }
}

TEST(RepoReady, IsolationErrorTexts)
{
    std::string copy_failed = "Vemra couldn't create an isolated copy of this project. git said: ";
    for (auto const& [error, sentence] : std::vector<std::pair<std::string, std::string>> {
             { "fatal: invalid reference: HEAD", std::string(no_commits) },
             { "\n  \nfatal: Not a valid object name: 'HEAD'\nmore", std::string(no_commits) },
             { "error: branch is UNBORN", std::string(no_commits) },
             { "fatal: not a git repository (or any of the parent directories): .git", std::string(not_a_repo) },
             { "fatal: fatal: error: error: 'x' already exists\nsecond", copy_failed + "'x' already exists" },
             { "error: fatal: odd order", copy_failed + "fatal: odd order" },
             { "", copy_failed },
         })
        EXPECT_EQ(isolation_error_text(error), sentence) << error;
}

TEST(RepoReady, PrepareEmptyFirstCommitUnderFallbackIdentity)
{
    GitRepo repo(GitRepo::Start::EmptyFolder);
    repo.write("keep.txt", "mine\n");
    auto result = prepare_repo_ready(repo.text(), false);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_TRUE(result->initialized);
    EXPECT_TRUE(result->fallback_identity);
    EXPECT_EQ(result->committed_files, 0u);
    EXPECT_EQ(repo_readiness(repo.text()).readiness, RepoReadiness::Ready);
    EXPECT_EQ(repo.git_ok({ "log", "--format=%an|%cn|%s" }), "Vemra Ostley|Vemra Ostley|Initial commit");
    EXPECT_EQ(repo.git_ok({ "log", "--format=%ae" }), commit_email());
    EXPECT_EQ(repo.git_ok({ "ls-tree", "HEAD" }), "");
    EXPECT_EQ(repo.git_ok({ "status", "--porcelain" }), "?? keep.txt");
    EXPECT_EQ(read_file(repo.path() / ".git/info/exclude").ends_with(".nestrel/\n"), true);
}

TEST(RepoReady, PrepareWithFilesSkipsHooksAndSigning)
{
    GitRepo repo(GitRepo::Start::NoCommits);
    repo.write("a.txt", "a\n");
    repo.write("b/c.txt", "c\n");
    repo.write(".nestrel/state.json", "{}");
    repo.write(".git/hooks/pre-commit", "#!/bin/sh\nexit 1\n");
    std::filesystem::permissions(repo.path() / ".git/hooks/pre-commit", std::filesystem::perms::owner_all);
    repo.git_ok({ "config", "commit.gpgsign", "true" });
    repo.git_ok({ "config", "gpg.program", "/bin/false" });

    auto result = prepare_repo_ready(repo.text(), true);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_FALSE(result->initialized);
    EXPECT_FALSE(result->fallback_identity);
    EXPECT_EQ(result->committed_files, 2u);
    EXPECT_EQ(repo.git_ok({ "log", "--format=%an" }), "Test Author");
    EXPECT_EQ(repo.git_ok({ "ls-tree", "-r", "--name-only", "HEAD" }), "a.txt\nb/c.txt");

    // A second call finds the folder ready and changes nothing.
    auto again = prepare_repo_ready(repo.text(), true);
    ASSERT_TRUE(again);
    EXPECT_EQ(json::to_compact(*again), R"({"initialized":false,"fallback_identity":false,"committed_files":0})");
    EXPECT_EQ(repo.git_ok({ "rev-list", "--count", "HEAD" }), "1");
}

TEST(RepoReady, PrepareRefusals)
{
    GitRepo repo;
    repo.write("sub/x", "x");
    auto nested = prepare_repo_ready(repo.text() + "/sub", true);
    ASSERT_FALSE(nested);
    EXPECT_EQ(nested.error().message, nested_refusal);
    EXPECT_EQ(repo.git_ok({ "status", "--porcelain" }), "?? sub/");

    GitRepo ignored(GitRepo::Start::NoCommits);
    ignored.write(".gitignore", "*\n");
    ignored.write("x.log", "");
    auto nothing = prepare_repo_ready(ignored.text(), true);
    ASSERT_FALSE(nothing);
    EXPECT_TRUE(nothing.error().message.starts_with("Vemra couldn't create an isolated copy of this project. git said: "))
        << nothing.error().message;
}

TEST(RepoReady, FoldersThatHoldEverythingAreRefused)
{
    GitRepo home(GitRepo::Start::EmptyFolder);
    ScopedEnv home_variable("HOME", home.text());
    auto refusal = [](std::string_view folder, std::string_view what) {
        return fmt::format("Vemra won't make a git repository of {}: it is {}. Choose the project's own folder.", folder, what);
    };
    struct Case {
        std::string folder;
        std::optional<std::string> refused;
    };
    for (auto const& c : std::vector<Case> {
             { "/", refusal("/", "the root of the file system") },
             { "/usr/..", refusal("/usr/..", "the root of the file system") },
             { home.text(), refusal(home.text(), "your home folder") },
             { home.text() + "/", refusal(home.text() + "/", "your home folder") },
             { "/usr", refusal("/usr", "a system folder") },
             { "/usr/local/share", refusal("/usr/local/share", "a system folder") },
             { "/etc", refusal("/etc", "a system folder") },
             { "/bin", refusal("/bin", "a system folder") },
             { "/tmp", refusal("/tmp", "a system folder") },
             { "/home", refusal("/home", "a system folder") },
             { "/var", refusal("/var", "a system folder") },
             { "/var/www/site", std::nullopt },
             { "/srv/app", std::nullopt },
             { home.text() + "/project", std::nullopt },
         })
        EXPECT_EQ(folder_unfit_for_repository(c.folder), c.refused) << c.folder;

    // The home folder is refused before git runs: no repository, no commit.
    home.write("notes.txt", "mine\n");
    auto prepared = prepare_repo_ready(home.text(), true);
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().message, refusal(home.text(), "your home folder"));
    EXPECT_FALSE(std::filesystem::exists(home.path() / ".git"));
}

TEST(RepoReady, CommandsAnswerTheirRecords)
{
    AppShell shell;
    GitRepo repo(GitRepo::Start::EmptyFolder);
    repo.write("a", "");
    auto args = fmt::format(R"({{"cwd":{}}})", json::to_compact(repo.text()));
    EXPECT_EQ(commands::run_now(shell, "repo_state", args).value(), R"({"readiness":"not-repo","untracked":1})");
    EXPECT_FALSE(commands::run_now(shell, "prepare_repo", args));

    auto prepare = fmt::format(R"({{"cwd":{},"includeFiles":true}})", json::to_compact(repo.text()));
    EXPECT_EQ(commands::run_now(shell, "prepare_repo", prepare).value(),
        R"({"initialized":true,"fallback_identity":true,"committed_files":1})");
    EXPECT_EQ(commands::run_now(shell, "repo_state", args).value(), R"({"readiness":"ready","untracked":0})");
}

TEST(RepoChecks, ExcludeNestrelDir)
{
    for (auto const& [before, after] : std::vector<std::pair<std::optional<std::string>, std::string>> {
             { std::nullopt, ".nestrel/\n" },
             { "", ".nestrel/\n" },
             { "  .nestrel/  \n", "  .nestrel/  \n" },
             { ".nestrel\n", ".nestrel\n.nestrel/\n" },
             { "*.log", "*.log\n.nestrel/\n" },
             { "a\r\n.nestrel/\r\n", "a\r\n.nestrel/\r\n" },
         }) {
        GitRepo repo;
        std::filesystem::remove_all(repo.path() / ".git/info");
        if (before)
            repo.write(".git/info/exclude", *before);
        exclude_nestrel_dir(repo.text());
        EXPECT_EQ(read_file(repo.path() / ".git/info/exclude"), after) << before.value_or("(missing)");
    }

    // A folder without a repository gets no `.git` made for it.
    GitRepo plain(GitRepo::Start::EmptyFolder);
    exclude_nestrel_dir(plain.text());
    EXPECT_FALSE(std::filesystem::exists(plain.path() / ".git"));
}

TEST(RepoChecks, RepoRoot)
{
    GitRepo repo;
    repo.write("sub/x", "");
    EXPECT_TRUE(is_repo_root(repo.text()));
    EXPECT_TRUE(is_repo_root(repo.text() + "/sub/.."));
    EXPECT_FALSE(is_repo_root(repo.text() + "/sub"));
    EXPECT_FALSE(is_repo_root(repo.text() + "/missing"));
    EXPECT_EQ(git_toplevel(repo.text() + "/sub"), repo.text());
}
