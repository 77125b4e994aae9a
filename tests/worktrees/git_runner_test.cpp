/*
 * Runs real git commands in throwaway repositories to pin down how the runner functions shape
 * output, errors and the child's environment, and which configured programs they keep from
 * starting. Git aliases beginning with "!" serve as small shell commands with known output and
 * exit codes. The remaining tests feed fixed text to the output parsers, or small files to the
 * reader, and check what is accepted, defaulted or refused.
 */
#include "support/git_repo.h"
#include "worktrees/git_output.h"
#include "worktrees/git_runner.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace ostley;
using namespace ostley::worktrees;
using ostley::testing::GitRepo;

namespace {

// A script that leaves a marker file behind when something runs it.
std::string marker_script(GitRepo const& repo, std::string const& name)
{
    // The script sits beside the repository, not in it, so `commit_all` and `status` do not see
    // it. The folder name is part of the file name: folder `r1` with name `hook` gives
    // `r1-hook.sh` and the marker `r1-hook.sh.ran`.
    auto script = repo.path().parent_path() / (repo.path().filename().string() + "-" + name + ".sh");
    auto marker = script.string() + ".ran";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is made executable and run. The script drains its input and exits with 0, so git can finish
    // writing to it and sees a success.
    std::ofstream(script) << "#!/bin/sh\ntouch '" << marker << "'\ncat >/dev/null 2>&1\nexit 0\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script.string();
}

bool ran(std::string const& script)
{
    return std::filesystem::exists(script + ".ran");
}

// Removing a marker that is not there is no error, so this can be called whether or not the script
// has run.
void forget(std::string const& script)
{
    std::filesystem::remove(script + ".ran");
}

}

// The repository's own configuration names programs; plain queries through the runner must not start them.
TEST(GitRunner, HostileRepositoryConfigurationRunsNothing)
{
    struct Case {
        std::string key;
        std::vector<std::string> args;
    };
    for (auto const& c : std::vector<Case> {
             { "core.fsmonitor", { "status", "--porcelain" } },
             { "diff.external", { "diff" } },
             { "diff.conv.textconv", { "log", "-p", "-1" } },
             { "diff.conv.textconv", { "show", "HEAD" } },
         }) {
        // A new repository for each case keeps one case's configuration from reaching the next.
        GitRepo repo;
        auto script = marker_script(repo, "hook");
        // A diff driver named by the attributes takes the place of diff.external.
        if (c.key == "diff.conv.textconv")
            repo.write(".gitattributes", "*.txt diff=conv\n");
        repo.write("a.txt", "one\n");
        repo.commit_all("text");
        repo.write("a.txt", "two\n");
        // Leaves "two" committed and "three" in the working tree, so a plain `diff` has a change
        // to pass to the external program.
        if (c.key == "diff.external")
            repo.commit_all("change"), repo.write("a.txt", "three\n");
        // The key is set only after the commits, and the marker is cleared next, so a marker found
        // later comes from the command being tried.
        repo.git_ok({ "config", c.key, script });
        forget(script);

        // The fixture is sound: git on its own does run the program.
        repo.git(c.args);
        // Without this check, a missing marker after `run_git` would prove nothing, since the
        // setup might never trigger the program at all.
        ASSERT_TRUE(ran(script)) << c.key;
        forget(script);

        auto output = run_git(repo.text(), c.args);
        ASSERT_TRUE(output) << output.error().message;
        EXPECT_FALSE(ran(script)) << c.key << " ran for git " << c.args[0];
        // The script lies outside the repository folder, so it is removed separately.
        std::filesystem::remove(script);
    }
}

TEST(GitRunner, FixedOptionsStandAroundTheCallersArguments)
{
    // The fixed `-c` pair goes ahead of everything the caller passes. `status` gets nothing more,
    // while `diff` below also gets two flags directly after the command word and before the
    // caller's own `--cached`.
    EXPECT_EQ(with_fixed_options({ "status", "--porcelain" }), (GitArgs { "-c", "core.fsmonitor=false", "status", "--porcelain" }));
    EXPECT_EQ(with_fixed_options({ "-c", "a=b", "diff", "--cached" }),
        (GitArgs { "-c", "core.fsmonitor=false", "-c", "a=b", "diff", "--no-ext-diff", "--no-textconv", "--cached" }));
    // A value after -c is not the command word.
    EXPECT_EQ(with_fixed_options({ "-c", "log", "var", "X" }), (GitArgs { "-c", "core.fsmonitor=false", "-c", "log", "var", "X" }));
}

TEST(GitRunner, ChildNeverPromptsForCredentials)
{
    GitRepo repo;
    // The alias runs `env` as a child of git, so its output is the environment that the runner
    // passed on.
    repo.git_ok({ "config", "alias.envdump", "!env" });
    auto env = run_git(repo.text(), { "envdump" });
    ASSERT_TRUE(env) << env.error().message;
    EXPECT_NE(env->find("GIT_TERMINAL_PROMPT=0\n"), std::string::npos);
    EXPECT_NE(env->find("COREPACK_ENABLE_DOWNLOAD_PROMPT=0\n"), std::string::npos);
}

TEST(GitRunner, ResultShapes)
{
    GitRepo repo;
    // The four aliases cover leading and trailing blanks, a CRLF ending, output on both streams
    // with exit code 3, and ordinary output with exit code 1.
    repo.git_ok({ "config", "alias.spaced", "!printf '  word \\n'" });
    repo.git_ok({ "config", "alias.crlf", "!printf 'true\\r\\n'" });
    repo.git_ok({ "config", "alias.both", "!echo out; echo '  bad  ' >&2; exit 3" });
    repo.git_ok({ "config", "alias.one", "!echo line; exit 1" });

    // The same output shows the difference: `run_git` strips only the end and keeps the two
    // leading blanks, `run_git_trimmed` strips both ends. Below, `git_stdout` returns the bytes
    // untouched, including "\r\n".
    EXPECT_EQ(run_git(repo.text(), { "spaced" }).value(), "  word");
    EXPECT_EQ(run_git_trimmed(repo.text(), { "spaced" }).value(), "word");
    EXPECT_EQ(git_capture(repo.text(), { "crlf" }).value(), "true");
    EXPECT_EQ(git_stdout(repo.text(), { "crlf" }).value(), "true\r\n");
    // On failure the message is the trimmed error stream; "out" from standard output does not
    // appear in it.
    EXPECT_EQ(run_git(repo.text(), { "both" }).error().message, "bad");
    EXPECT_EQ(git_capture(repo.text(), { "both" }).error().message, "bad");
    EXPECT_FALSE(git_succeeds(repo.text(), { "both" }));
    EXPECT_TRUE(git_succeeds(repo.text(), { "spaced" }));
    // A non-zero exit is a normal result here, returned as the code with the output, so callers
    // can tell exit codes apart.
    EXPECT_EQ(git_status_output(repo.text(), { "one" }), (std::pair<std::uint32_t, std::string> { 1, "line" }));
}

TEST(GitRunner, QuietFailureGivesEmptyError)
{
    GitRepo repo(GitRepo::Start::NoCommits);
    // In a repository without commits, `-q` makes git fail without printing anything. Callers must
    // therefore test the result itself, as an empty message does not mean success.
    auto head = run_git(repo.text(), { "rev-parse", "--verify", "-q", "HEAD" });
    ASSERT_FALSE(head);
    EXPECT_EQ(head.error().message, "");
}

TEST(GitRunner, StartFailuresGiveTheSystemsText)
{
    GitRepo repo;
    auto missing = repo.text() + "/no-such-folder";
    auto result = run_git(missing, { "status" });
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find("No such file or directory"), std::string::npos) << result.error().message;
    EXPECT_FALSE(git_succeeds(missing, { "status" }));
    // No exit code exists when the process could not start, so the answer is empty instead of a
    // pair with an invented code.
    EXPECT_EQ(git_status_output(missing, { "status" }), std::nullopt);
    EXPECT_FALSE(run_git("", { "status" }));
}

TEST(GitRunner, ProgramsOwnCommitsCarryItsIdentity)
{
    GitRepo repo;
    repo.write("b.txt", "b\n");
    repo.git_ok({ "add", "b.txt" });
    ASSERT_TRUE(git_with_identity(repo.text(), { "commit", "-q", "--no-verify", "-m", "session changes" }));
    // Git stores author and committer separately, so the format prints both and each must carry
    // the identity.
    EXPECT_EQ(repo.git_ok({ "log", "-1", "--format=%an <%ae>|%cn <%ce>" }),
        fmt::format("nestrel Ostley <{0}>|nestrel Ostley <{0}>", commit_email()));
}

TEST(GitOutput, ParseCommitLine)
{
    struct Case {
        // The literals in the table are split after "\x1f" because a hex escape takes in every hex
        // digit that follows: "\x1f" joined to "fix" would read the "f" as part of the escape.
        std::string line;
        std::optional<std::int64_t> time; // none: the line is refused
        std::string subject;
    };
    for (auto const& c : std::vector<Case> {
             { "abc\x1f" "fix it\x1f" "1700000000", 1700000000, "fix it" },
             { "abc\x1f" "s\x1f", 0, "s" },
             { "abc\x1f" "s\x1f" "-42", -42, "s" },
             { "abc\x1f" "s\x1f" "+42", 42, "s" },
             { "abc\x1f" "s\x1f" "-", 0, "s" },
             { "abc\x1f" "s\x1f" "12x", 0, "s" },
             { "abc\x1f" "s\x1f" "99999999999999999999", 0, "s" },
             { "abc\x1f" "s\x1f" "7\x1f" "rest", 7, "s" },
             { "abc\x1f" "only one", std::nullopt, "" },
         }) {
        // Only a missing second separator refuses the line. A time that is empty, malformed or too
        // large for 64 bits becomes 0 and keeps the commit, so "12x" gives 0 and not 12; text
        // after a third separator is ignored.
        auto parsed = parse_commit_line(c.line);
        ASSERT_EQ(parsed.has_value(), c.time.has_value()) << c.line;
        if (parsed) {
            EXPECT_EQ(parsed->sha, "abc");
            EXPECT_EQ(parsed->subject, c.subject);
            EXPECT_EQ(parsed->time, *c.time) << c.line;
        }
    }
}

TEST(GitOutput, PorcelainAndFields)
{
    // The first line ends in "\r\n" to show that the carriage return does not end up in the path.
    // The last entry is detached and has no branch line, so three worktrees yield two names.
    std::string porcelain = "worktree /p\r\nHEAD 1\nbranch refs/heads/main\n\nworktree /p/.nestrel/worktrees/a\nbranch refs/heads/nestrel/a\n\nworktree /d\ndetached\n";
    EXPECT_EQ(main_worktree_path(porcelain), "/p");
    EXPECT_EQ(main_worktree_path("HEAD 1\n"), std::nullopt);
    EXPECT_EQ(worktree_branch_names(porcelain), (std::vector<std::string> { "main", "nestrel/a" }));

    using Fields = std::array<std::string, 3>;
    // Every single space separates: "a  c" has an empty middle field, "a b" is one field short and
    // refused, and in "a b c d" the fourth field is dropped.
    EXPECT_EQ(split_three_fields("a b"), std::nullopt);
    EXPECT_EQ(split_three_fields("a b c d"), (Fields { "a", "b", "c" }));
    EXPECT_EQ(split_three_fields("a  c"), (Fields { "a", "", "c" }));
}

TEST(GitOutput, ReadTextIn)
{
    GitRepo repo(GitRepo::Start::EmptyFolder);
    repo.write("ok.json", "{}\n");
    // These two bytes cannot occur in UTF-8, so the file exists and can be read but does not count
    // as text. It gives the same empty answer as a missing file or a folder.
    repo.write("bad.bin", std::string("\xff\xfe", 2));
    std::filesystem::create_directory(repo.path() / "folder");
    EXPECT_EQ(read_text_in(repo.text(), "ok.json"), "{}\n");
    EXPECT_EQ(read_text_in(repo.text(), "bad.bin"), std::nullopt);
    EXPECT_EQ(read_text_in(repo.text(), "missing"), std::nullopt);
    EXPECT_EQ(read_text_in(repo.text(), "folder"), std::nullopt);
}
