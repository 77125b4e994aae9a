/*
 * Lists and switches branches in real git repositories made in temporary folders. A switch passes
 * through checks of the name, of uncommitted changes and of ignored files before git is asked, and
 * a successful one answers with the new branch list, so the tests look both at the answer and at
 * what git itself reports afterwards. The parsers of git's output are also tested on plain
 * strings. The last tests add the guard for tasks that work directly in the folder: it gets its
 * tasks through UpperLinks, which must be in the shell's state before a branch command runs.
 */
#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "json/json.h"
#include "support/git_repo.h"
#include "support/temp_folder.h"
#include "tasks/task_runtime.h"
#include "worktrees/branch_switch.h"
#include "worktrees/upper_links.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

using namespace ostley;
using namespace ostley::worktrees;
using ostley::testing::GitRepo;

namespace {

// A project on `main` with the branches `feature` and `nestrel/abc` (a task copy's) beside it.
class BranchRepo : public ::testing::Test {
protected:
    BranchRepo()
    {
        // Renaming makes the first branch main whatever default name git is set up with. The next
        // two commands create branches without switching, so each test starts on main.
        repo.git_ok({ "branch", "-M", "main" });
        repo.git_ok({ "branch", "feature" });
        repo.git_ok({ "branch", "nestrel/abc" });
    }

    // By default this asks for an existing branch and gives no consent to take uncommitted changes
    // along.
    Result<BranchList> switch_to(std::string_view name, bool create = false, bool carry = false)
    {
        return switch_branch_checked(repo.text(), name, create, carry);
    }

    // Asks git directly, so a test does not rely on the list that the switch returned. The command
    // fails on a detached HEAD, so call this only while a branch is checked out.
    std::string current() const { return repo.git_ok({ "symbolic-ref", "--short", "HEAD" }); }

    GitRepo repo;
};

// Gives a success a text of its own, so one comparison covers both outcomes and a switch that
// should have been refused shows up as "(switched)".
std::string error_of(Result<BranchList> const& result)
{
    return result ? "(switched)" : result.error().message;
}

}

TEST(BranchListing, FoldersThatCannotSwitchSayWhy)
{
    GitRepo top;
    top.write("sub/file.txt", "x");
    top.commit_all("sub folder");
    GitRepo empty(GitRepo::Start::NoCommits);
    GitRepo plain(GitRepo::Start::EmptyFolder);
    struct Case {
        // A folder inside a repository is refused like one outside any, because the folder must be
        // the repository's own top. A missing folder gets that same text and no error of its own.
        // A repository without a commit has a separate reason.
        std::string folder;
        std::string_view blocked;
    } const cases[] = {
        { top.text() + "/sub", not_own_repository_text },
        { plain.text(), not_own_repository_text },
        { plain.text() + "/missing", not_own_repository_text },
        { empty.text(), no_first_commit_text },
    };
    for (auto const& c : cases) {
        auto list = list_branches(c.folder);
        // The reason comes back inside an ordinary list, whose other fields then stay empty.
        EXPECT_EQ(list.blocked, std::string(c.blocked)) << c.folder;
        EXPECT_EQ(list.current, std::nullopt);
        EXPECT_TRUE(list.branches.empty() && list.changes.empty());
    }
}

TEST_F(BranchRepo, ListsLocalBranchesAndChangesWithoutTheProgramsOwn)
{
    // The capital letter puts Zeta before feature and main: names are ordered by character code,
    // not alphabetically. nestrel/abc exists too and must not be listed.
    repo.git_ok({ "branch", "Zeta" });
    repo.write("old.txt", "old\n");
    // The file has to be committed before it is moved, since git reports a rename only for a file
    // it already tracks. The staged move then shows up as one entry with both names.
    repo.commit_all("old file");
    repo.git_ok({ "mv", "old.txt", "renamed.txt" });
    repo.write("README.md", "changed\n");
    // Git puts a path with a space in quotes, and the list keeps them. The entry names the file
    // itself and not just its new folder.
    repo.write("new dir/untracked.txt", "new\n");
    repo.write(".nestrel/worktrees/abc.task.json", "{}");

    auto list = list_branches(repo.text());
    EXPECT_EQ(list.current, "main");
    EXPECT_EQ(list.branches, (std::vector<std::string> { "Zeta", "feature", "main" }));
    EXPECT_EQ(list.changes, (std::vector<std::string> { "README.md", "old.txt -> renamed.txt", "\"new dir/untracked.txt\"" }));
    EXPECT_EQ(list.blocked, std::nullopt);
    // The JSON writes an absent reason as null and does not leave the key out. The quotes around
    // the untracked path are escaped.
    EXPECT_EQ(json::to_compact(list),
        R"({"current":"main","branches":["Zeta","feature","main"],"changes":["README.md","old.txt -> renamed.txt","\"new dir/untracked.txt\""],"blocked":null})");
}

TEST_F(BranchRepo, DetachedHeadHasNoCurrentBranchAndStillSwitches)
{
    // HEAD now points at a commit and no longer at a branch, though main is at the same commit.
    // Switching to main is therefore a real switch and not the case where the branch is already
    // current.
    repo.git_ok({ "checkout", "-q", "--detach" });
    auto list = list_branches(repo.text());
    EXPECT_EQ(list.current, std::nullopt);
    auto switched = switch_to("main");
    ASSERT_TRUE(switched) << switched.error().message;
    EXPECT_EQ(switched->current, "main");
    EXPECT_EQ(current(), "main");
}

TEST(BranchLines, PorcelainPathsAndIgnoredEntries)
{
    // The two status characters and the space after them are cut off, so " M a.txt" gives "a.txt",
    // and a line with nothing behind them gives no path. Entries under .nestrel/ are dropped, but
    // .nestrelx merely begins with the same letters and is kept.
    struct Case {
        std::string_view line;
        std::optional<std::string> path;
    } const cases[] = {
        { " M a.txt", "a.txt" },
        { "?? b", "b" },
        { "R  x -> y", "x -> y" },
        { "?? .nestrel/worktrees/a", std::nullopt },
        { "?? .nestrelx", ".nestrelx" },
        { "?? ", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(porcelain_changed_path(c.line), c.path) << c.line;

    // The slash at the end marks a folder. One in the middle does not, so "a/b.txt" is a file.
    auto split = split_ignored_entries({ "build/", "config.local", "logs/", "a/b.txt" });
    EXPECT_EQ(split.folders, (std::vector<std::string> { "build/", "logs/" }));
    EXPECT_EQ(split.files, (std::vector<std::string> { "config.local", "a/b.txt" }));
    // Names are dropped when nestrel/ is their first part, so feature/nestrel/y stays. The closing
    // newline adds no empty name.
    EXPECT_EQ(local_branch_names("main\nnestrel/x\nfeature/nestrel/y\n"), (std::vector<std::string> { "main", "feature/nestrel/y" }));
}

TEST_F(BranchRepo, RefusalsComeBeforeAnyChange)
{
    // A leading dash would make git read the name as an option. "feature " is not trimmed to the
    // branch that exists; its space is refused. U+00A0 and U+0085 take two bytes in UTF-8, so a
    // test for ASCII blanks and control characters alone would let them through. "Feature" is not
    // found, because branch names are compared with their letter case.
    struct Case {
        std::string name;
        bool create;
        std::string error;
    } const cases[] = {
        { "-f", false, "A branch name can't start with a dash. Try e.g. fix-login." },
        { "--orphan", true, "A branch name can't start with a dash. Try e.g. fix-login." },
        { "fix login", true, "A branch name can't have spaces or control characters. Try dashes, e.g. fix-login." },
        { "feature ", false, "A branch name can't have spaces or control characters. Try dashes, e.g. fix-login." },
        { "tab\there", true, "A branch name can't have spaces or control characters. Try dashes, e.g. fix-login." },
        { "nbsp\u00a0x", true, "A branch name can't have spaces or control characters. Try dashes, e.g. fix-login." },
        { "c1\u0085x", true, "A branch name can't have spaces or control characters. Try dashes, e.g. fix-login." },
        { "", false, "Type a name for the branch." },
        { "nestrel/abc", false, "nestrel/abc belongs to a task's safe copy. Names starting with nestrel/ are kept for safe copies." },
        { "nestrel/new", true, "nestrel/new belongs to a task's safe copy. Names starting with nestrel/ are kept for safe copies." },
        { "bad..name", true, "bad..name isn't a valid branch name." },
        { "trailing.lock", true, "trailing.lock isn't a valid branch name." },
        { "feature", true, "A branch called feature already exists. Pick it from the list instead." },
        { "Feature", false, "This project has no branch called Feature." },
    };
    for (auto const& c : cases) {
        // The name goes in front of the failure text because several cases share one error.
        EXPECT_EQ(error_of(switch_to(c.name, c.create)), c.error) << c.name;
        EXPECT_EQ(current(), "main");
    }
    // The full list of refs, taken after the last case, shows that no refused creation left a
    // branch behind. nestrel/abc is in it because this asks git and not the filtered list.
    EXPECT_EQ(repo.git_ok({ "for-each-ref", "--format=%(refname:short)", "refs/heads/" }), "feature\nmain\nnestrel/abc");
}

TEST_F(BranchRepo, ANameThatNeedsQuotingIsOneArgument)
{
    // Git allows this as a branch name, but a shell would split it at the semicolon and the bar
    // and run the touch command, with ${IFS} standing for a space. It comes through whole only if
    // git gets it as one argument with no shell between.
    std::string name = "fix$(touch${IFS}pwned);'x'&`y`|z";
    auto made = switch_to(name, true);
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(made->current, name);
    EXPECT_EQ(current(), name);
    // This file would be in the repository's folder if a shell had run the name there.
    EXPECT_FALSE(std::filesystem::exists(repo.path() / "pwned"));
    auto back = switch_to("main");
    ASSERT_TRUE(back) << back.error().message;
    // The branch exists by now, so this takes the name through the path for existing branches,
    // after the first call took it through creation.
    auto again = switch_to(name);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->current, name);
}

TEST_F(BranchRepo, UncommittedChangesNeedConsent)
{
    // One change is counted in the singular. Up to three files are named; with four, the count
    // says 4 and an ellipsis stands for the last name. The leading "needs-consent: " sets this
    // answer apart from the other refusals.
    struct Case {
        std::vector<std::string> files;
        std::string error;
    } const cases[] = {
        { { "a" }, "needs-consent: You have 1 uncommitted change in this folder (a)." },
        { { "a", "b", "c" }, "needs-consent: You have 3 uncommitted changes in this folder (a, b, c)." },
        { { "a", "b", "c", "d" }, "needs-consent: You have 4 uncommitted changes in this folder (a, b, c, \u2026)." },
    };
    for (auto const& c : cases) {
        // Each case has its own repository, since files left from the case before would raise the
        // count.
        GitRepo fresh;
        fresh.git_ok({ "branch", "other" });
        for (auto const& file : c.files)
            fresh.write(file, "x");
        auto refused = switch_branch_checked(fresh.text(), "other", false, false);
        EXPECT_EQ(error_of(refused), c.error);
        // Creating a branch needs the same consent as switching to an existing one. The refusal
        // above left the repository as it was, so the text is the same.
        EXPECT_EQ(error_of(switch_branch_checked(fresh.text(), "new-one", true, false)), c.error);
    }

    // Changes under `.nestrel/` are the program's own and need no consent.
    repo.write(".nestrel/state.json", "{}");
    EXPECT_TRUE(switch_to("feature"));
}

TEST_F(BranchRepo, TheCurrentBranchAnswersAtOnceEvenWithChanges)
{
    repo.write("README.md", "changed\n");
    // With this uncommitted change and no consent, a switch to another branch would be refused.
    // Asking for the current branch leaves the files alone, so it succeeds and the list still
    // shows the change.
    auto same = switch_to("main");
    ASSERT_TRUE(same) << same.error().message;
    EXPECT_EQ(same->current, "main");
    EXPECT_EQ(same->changes, (std::vector<std::string> { "README.md" }));
}

TEST_F(BranchRepo, CarriedChangesGoAlongToTheNewBranch)
{
    repo.write("README.md", "carried\n");
    auto made = switch_to("fix-login", true, true);
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(made->current, "fix-login");
    EXPECT_EQ(made->changes, (std::vector<std::string> { "README.md" }));
    // Both names lead to one commit: the carried change was not committed on the way and is still
    // listed as uncommitted.
    EXPECT_EQ(repo.git_ok({ "rev-parse", "fix-login" }), repo.git_ok({ "rev-parse", "main" }));
    EXPECT_EQ(made->branches, (std::vector<std::string> { "feature", "fix-login", "main" }));
}

TEST_F(BranchRepo, GitsOwnRefusalIsOneSentence)
{
    // README.md is given one text in a commit on feature and another, uncommitted, on main. Git
    // refuses a checkout that would overwrite the second.
    repo.git_ok({ "checkout", "-q", "feature" });
    repo.write("README.md", "feature's version\n");
    repo.commit_all("feature edit");
    repo.git_ok({ "checkout", "-q", "main" });
    repo.write("README.md", "local edit\n");

    // Consent to carry the changes is given here. Without it the program would stop at its own
    // question and git would not be reached.
    auto refused = switch_to("feature", false, true);
    auto text = error_of(refused);
    // The comparison ends where git's own words begin.
    EXPECT_TRUE(text.starts_with("Vemra didn't switch to feature: git refused because an uncommitted change would be overwritten or "
                                 "the branch is in use. Nothing was changed. Commit or stash your changes first. git said: "))
        << text;
    // Git starts this message with "error: ", which must not appear in the middle of the program's
    // sentence.
    EXPECT_EQ(text.find("error: "), std::string::npos) << text;
    EXPECT_EQ(current(), "main");
}

TEST_F(BranchRepo, ABranchHeldByATaskCopyIsRefusedInTheProgramsWords)
{
    TempFolder copies;
    // The copy lies outside the repository's folder. Inside it, it would be an untracked change,
    // and the consent question would come up before git's refusal.
    auto copy = (copies.path() / "copy").string();
    // Git lets a branch be checked out in one worktree at a time, so feature is now taken.
    repo.git_ok({ "worktree", "add", "-q", copy, "feature" });

    auto text = error_of(switch_to("feature"));
    EXPECT_EQ(text,
        fmt::format("Vemra didn't switch to feature: git refused because an uncommitted change would be overwritten or the "
                    "branch is in use. Nothing was changed. Commit or stash your changes first. git said: 'feature' is already "
                    "checked out at '{}'",
            copy));
    EXPECT_EQ(current(), "main");
}

TEST(BranchText, RefusalKeepsGitsFirstLineWithoutItsPrefixes)
{
    // Blank lines are skipped until one has text. Its prefixes are removed one after another, here
    // three of them, and the line "Aborting" behind it is dropped.
    EXPECT_EQ(switch_refusal_text("x", "\n  \nerror: error: fatal: Your local changes would be overwritten\nAborting\n"),
        "Vemra didn't switch to x: git refused because an uncommitted change would be overwritten or the branch is in use. Nothing "
        "was changed. Commit or stash your changes first. git said: Your local changes would be overwritten");
}

TEST_F(BranchRepo, IgnoredFilesOfTheFolderAreNotReplaced)
{
    // These files are tracked on feature alone. Going back to main removes them from the disk, and
    // main then gets ignore rules for some of the same paths, so each clash below starts with
    // writing such a file again.
    repo.git_ok({ "checkout", "-q", "feature" });
    repo.write("config.local", "feature's config\n");
    repo.write("build/out.txt", "built\n");
    for (int i = 1; i <= 6; ++i)
        repo.write(fmt::format("gen/f{}.txt", i), "generated\n");
    repo.commit_all("tracked on feature");
    repo.git_ok({ "checkout", "-q", "main" });
    repo.write(".gitignore", "config.local\nbuild/\n");
    repo.commit_all("ignore rules");
    // Git does not list an ignored file as a change, so the consent question stays silent, and a
    // plain checkout would overwrite the file without a word. This guard is what keeps it.
    repo.write("config.local", "my own config\n");

    auto refused = switch_to("feature");
    EXPECT_EQ(error_of(refused),
        "Vemra didn't switch to feature: it has its own copy of config.local, which your git ignore rules hide here, so switching "
        "would replace your local file. Nothing was changed. Move or back up the file first.");

    // A file under an ignored folder clashes only when it exists on disk.
    std::filesystem::remove(repo.path() / "config.local");
    // Now build/ exists and is ignored, but feature's build/out.txt is not on disk, so nothing
    // would be lost. Writing that file next turns the same call into a refusal: the check goes by
    // files and not by the ignored folder as a whole.
    repo.write("build/other.txt", "x");
    EXPECT_EQ(ignored_file_guard(repo.text(), "feature"), std::nullopt);
    repo.write("build/out.txt", "my build\n");
    EXPECT_EQ(ignored_file_guard(repo.text(), "feature"),
        "Vemra didn't switch to feature: it has its own copy of build/out.txt, which your git ignore rules hide here, so switching "
        "would replace your local file. Nothing was changed. Move or back up the file first.");

    // At most five are named.
    std::filesystem::remove_all(repo.path() / "build");
    // The new rules replace the old ones, so build/ is no longer ignored. Its folder was removed
    // first and does not turn into an untracked change.
    repo.write(".gitignore", "gen/\n");
    repo.commit_all("ignore gen");
    // Six files clash and the message names f1 to f5; the sixth is left out without a sign.
    for (int i = 1; i <= 6; ++i)
        repo.write(fmt::format("gen/f{}.txt", i), "mine\n");
    EXPECT_EQ(ignored_file_guard(repo.text(), "feature"),
        "Vemra didn't switch to feature: it has its own copy of gen/f1.txt, gen/f2.txt, gen/f3.txt, gen/f4.txt, gen/f5.txt, which "
        "your git ignore rules hide here, so switching would replace your local file. Nothing was changed. Move or back up the file "
        "first.");
    EXPECT_EQ(current(), "main");
    // A git call that fails, here in a folder that does not exist, gives an empty list and no
    // error.
    EXPECT_EQ(git_nul_list(repo.text() + "/missing", { "ls-files", "-z" }), std::vector<std::string> {});
}

TEST(BranchGuard, TasksWorkingDirectlyInTheFolder)
{
    GitRepo repo;
    auto root = repo.text();
    std::filesystem::create_directories(repo.path() / ".nestrel/worktrees/abc");
    std::filesystem::create_directories(repo.path() / "src");
    // This path begins with the repository's whole path but is a different folder, so a plain
    // comparison of leading characters would wrongly match it.
    std::filesystem::create_directories(repo.path().string() + "-other");
    // The link has another name but leads to the repository, so it is matched only when links are
    // followed.
    std::filesystem::create_symlink(repo.path(), repo.path().string() + "-link");
    auto refusal = [](std::string_view prompt) {
        return fmt::format(
            "A task is working directly in this folder (\"{}\"). Stop it before switching branches, so its files don't change under it.",
            prompt);
    };
    // The root, any spelling of it and a folder inside it are refused. Paths under .nestrel are
    // let through, since the task copies live there and a switch in the main folder does not
    // change their files. A workspace that does not exist is simply no match.
    struct Case {
        std::string workspace;
        std::optional<std::string> refused;
    } const cases[] = {
        { root, refusal("fix it") },
        { root + "/", refusal("fix it") },
        { root + "/src", refusal("fix it") },
        { root + "-link", refusal("fix it") },
        { root + "/.nestrel/worktrees/abc", std::nullopt },
        { root + "/.nestrel", std::nullopt },
        { root + "-other", std::nullopt },
        { "/somewhere/else", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(guard_direct_tasks(root, { { "fix it", c.workspace } }), c.refused) << c.workspace;
    // The first task works in a copy and is passed over. The second is the one named, and the
    // third, in the same place, does not change the text.
    EXPECT_EQ(guard_direct_tasks(root, { { "first", root + "/.nestrel/worktrees/abc" }, { "second", root }, { "third", root } }),
        refusal("second"));
    // Both lie beside the repository's folder, so removing that folder would not take them along.
    std::filesystem::remove_all(repo.path().string() + "-other");
    std::filesystem::remove(repo.path().string() + "-link");
}

TEST(BranchCommands, AnswerThroughTheDispatcher)
{
    GitRepo repo;
    repo.git_ok({ "branch", "-M", "main" });
    repo.git_ok({ "branch", "feature" });
    TableShell shell;
    // The link below holds this list by reference, so tasks can be added and cleared after it has
    // been handed to the shell.
    std::vector<ActiveTask> active;
    auto links = std::make_shared<UpperLinks>();
    links->active_tasks = [&] { return active; };
    ASSERT_TRUE(shell.state().manage(links, "worktrees::UpperLinks"));
    // Turns both outcomes into one string: the reply's JSON as it stands, or the error text behind
    // "error: ".
    auto run = [&](std::string_view name, json::Value args) {
        auto reply = commands::run_now(shell, name, json::write_compact(args));
        return reply ? *reply : "error: " + reply.error();
    };
    auto repo_arg = json::Value(repo.text());

    EXPECT_EQ(run("git_branches", json::Object { { "repo", repo_arg } }),
        R"({"current":"main","branches":["feature","main"],"changes":[],"blocked":null})");
    active.push_back({ "edit README", repo.text() });
    // The same arguments are sent twice, first with a task in the folder and then without. Only
    // the task list differs between the refusal and the switch.
    auto switch_args = json::Object { { "repo", repo_arg }, { "name", "feature" }, { "create", false }, { "carry", false } };
    EXPECT_EQ(run("switch_branch", switch_args),
        "error: A task is working directly in this folder (\"edit README\"). Stop it before switching branches, so its files don't "
        "change under it.");
    active.clear();
    EXPECT_EQ(run("switch_branch", switch_args), R"({"current":"feature","branches":["feature","main"],"changes":[],"blocked":null})");
    // Leaving out create and carry is an error that names the first missing argument; they do not
    // default to false.
    EXPECT_TRUE(run("switch_branch", json::Object { { "repo", repo_arg }, { "name", "x" } }).starts_with("error: invalid args `create`"));
}

TEST(BranchCommands, OnlyTasksThatMayStillChangeFilesGuardTheSwitch)
{
    GitRepo repo;
    repo.git_ok({ "branch", "feature" });
    AppShell shell;
    // Puts a task with the wanted status straight into the runtime's live tasks, so nothing has to
    // run. The repository itself is its workspace, which is what the guard looks for.
    auto add = [&](std::string id, tasks::TaskStatus status) {
        tasks::LiveTask task;
        task.live = { id, "prompt " + id, repo.text(), repo.text(), "", "shared", "manual" };
        task.attention.status = status;
        tasks::task_runtime(shell).live_tasks.insert(std::move(task));
    };
    // A task with one of these five statuses has ended, so it must not hold up a switch although
    // it is still among the live tasks. The status number keeps the ids distinct.
    for (auto status : { tasks::TaskStatus::Done, tasks::TaskStatus::Failed, tasks::TaskStatus::Stopped, tasks::TaskStatus::Merged,
             tasks::TaskStatus::Discarded })
        add(fmt::format("t{}", int(status)), status);
    // AppShell already has the links in its state; here they read the real task runtime and not a
    // list made by the test.
    auto links = shell.state().get<UpperLinks>();
    ASSERT_TRUE(links);
    EXPECT_TRUE(links->active().empty());
    // A paused task and one that waits for an answer can both go on and change files later, so
    // they count as active.
    add("paused", tasks::TaskStatus::Paused);
    add("asking", tasks::TaskStatus::NeedsYou);
    auto active = links->active();
    ASSERT_EQ(active.size(), 2u);
    // Position 0 means that the text starts with the guard's sentence. The tasks are passed as the
    // first argument here, which switch_branch_checked does not take.
    EXPECT_EQ(switch_branch(active, repo.text(), "feature", false, false).error().message.find("A task is working directly"), 0u);
}
