/*
 * Builds real git repositories and plain folders on disk, then checks the text working_tree_diff
 * returns for them. The second argument lists paths a task touched, which matter where the
 * folder's own repository doesn't show them. Many checks look for a marker word written into a
 * file, so a marker must not occur in a file name or message that may rightly appear. The last
 * tests cover the length limit and the deny list directly.
 */
#include "support/git_repo.h"
#include "support/temp_folder.h"
#include "worktrees/secret_paths.h"
#include "worktrees/worktree_diff.h"

#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>

using namespace ostley;
using ostley::testing::GitRepo;
using worktrees::working_tree_diff;

namespace {

// Moves on by one byte after a match, so overlapping matches count too.
std::size_t count_of(std::string const& text, std::string_view what)
{
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

}

TEST(WorktreeDiff, CleanRepositoryGivesNothing)
{
    GitRepo repo;
    EXPECT_EQ(working_tree_diff(repo.text(), {}), "");
    // A folder without a repository and with no touched paths gives an empty diff as well, not an
    // error text.
    TempFolder plain;
    EXPECT_EQ(working_tree_diff(plain.path().string(), {}), "");
}

TEST(WorktreeDiff, TrackedThenUntrackedNamesKeptWhole)
{
    GitRepo repo;
    repo.write("README.md", "changed\n");
    // The ignore file is itself untracked, so its own line appears as an addition, while the log
    // file it names stays out.
    repo.write(".gitignore", "*.log\n");
    repo.write("new file \u00e9.txt", "fresh\n");
    repo.write("debug.log", "ignored\n");
    auto diff = working_tree_diff(repo.text(), {});
    auto tracked = diff.find("diff --git a/README.md b/README.md");
    auto untracked = diff.find("+fresh");
    ASSERT_NE(tracked, std::string::npos) << diff;
    ASSERT_NE(untracked, std::string::npos) << diff;
    EXPECT_LT(tracked, untracked);
    EXPECT_NE(diff.find("+*.log"), std::string::npos);
    EXPECT_EQ(diff.find("ignored"), std::string::npos);
}

TEST(WorktreeDiff, SecretFilesAreNeverShown)
{
    GitRepo repo;
    // These are committed first, so that the later edits are changes to tracked files, where a
    // diff could give away the old lines as well as the new ones.
    repo.write(".env", "TOKEN=old\n");
    // The upper-case ending checks that letter case doesn't let a key file through.
    repo.write("config/server.PEM", "-----BEGIN old\n");
    repo.write("deploy.key", "key-material\n");
    repo.commit_all("secrets");
    repo.write(".env", "TOKEN=new-secret\n");
    repo.write("config/server.PEM", "-----BEGIN new-secret\n");
    repo.write("README.md", "visible\n");
    // Untracked files reach the diff by another way than tracked edits, so the deny list has to
    // hold for them separately.
    repo.write(".env.local", "KEY=untracked-secret\n");
    repo.write("keys/id_ed25519", "untracked-secret\n");
    repo.write("credentials.json", "{\"untracked-secret\":1}\n");
    repo.write("notes.txt", "plain\n");
    auto diff = working_tree_diff(repo.text(), {});
    EXPECT_NE(diff.find("+visible"), std::string::npos) << diff;
    EXPECT_NE(diff.find("+plain"), std::string::npos) << diff;
    // The new content of each denied file carries this word, so one search covers them all. TOKEN
    // and BEGIN below also catch the old lines.
    EXPECT_EQ(diff.find("secret"), std::string::npos) << diff;
    EXPECT_EQ(diff.find("TOKEN"), std::string::npos) << diff;
    EXPECT_EQ(diff.find("BEGIN"), std::string::npos) << diff;

    // A secret moved to an innocent name shows as that new file only: no rename pairing brings
    // the old file's name or lines into the diff.
    repo.git_ok({ "mv", "deploy.key", "deploy.cfg" });
    repo.write("deploy.cfg", "rotated\n");
    auto moved = working_tree_diff(repo.text(), {});
    EXPECT_NE(moved.find("+++ b/deploy.cfg"), std::string::npos) << moved;
    EXPECT_EQ(moved.find("deploy.key"), std::string::npos) << moved;
    EXPECT_EQ(moved.find("key-material"), std::string::npos) << moved;
}

TEST(WorktreeDiff, UntrackedFilesAreLimited)
{
    GitRepo repo;
    // Three-digit names make alphabetical order the same as numeric order, so the 200 files kept
    // are n000 to n199.
    for (int i = 0; i < 250; ++i)
        repo.write(fmt::format("n{:03}.txt", i), "x\n");
    auto diff = working_tree_diff(repo.text(), {});
    EXPECT_EQ(count_of(diff, "diff --git"), 200u);
    EXPECT_NE(diff.find("n199.txt"), std::string::npos);
    EXPECT_EQ(diff.find("n200.txt"), std::string::npos);
}

TEST(WorktreeDiff, TouchedFilesOutsideTheRepository)
{
    GitRepo repo;
    // Ignoring the folder keeps the nested repository out of the outer diff, so its changes can
    // come only from the touched paths.
    repo.write(".gitignore", "vendor/\n");
    repo.commit_all("ignore the vendored repository");
    auto nested = repo.path() / "vendor/lib";
    std::filesystem::create_directories(nested);
    repo.git_ok({ "init", "-q" }, nested);
    std::ofstream(nested / "README.md") << "nested base\n";
    repo.git_ok({ "add", "README.md" }, nested);
    // The identity is given on the command line, so the commit doesn't depend on git settings for
    // a user name.
    repo.git_ok({ "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "base" }, nested);
    std::ofstream(nested / "README.md") << "nested edit\n";
    std::ofstream(nested / "made.txt") << "nested new\n";
    repo.write("inside.txt", "inside\n");

    // Mixes a file the outer diff already has, a tracked and an untracked file of the nested
    // repository, relative and absolute forms, and a path that doesn't exist, which must not keep
    // the others from being shown.
    auto diff = working_tree_diff(repo.text(),
        { "inside.txt", "vendor/lib/README.md", (nested / "made.txt").string(), "vendor/lib/gone.txt" });
    EXPECT_EQ(count_of(diff, "+inside"), 1u) << "a file of the folder's own repository is not shown twice";
    EXPECT_NE(diff.find("+nested edit"), std::string::npos) << diff;
    EXPECT_NE(diff.find("-nested base"), std::string::npos) << diff;
    EXPECT_NE(diff.find("+nested new"), std::string::npos) << diff;

    // A task working directly in a folder that is no repository: its touched files are additions.
    TempFolder loose;
    std::ofstream(loose.path() / "loose.txt") << "loose text\n";
    // The deny list applies to touched files even where there is no repository.
    std::ofstream(loose.path() / ".npmrc") << "//registry:_authToken=loose-secret\n";
    auto plain = working_tree_diff(loose.path().string(), { "loose.txt", ".npmrc", "gone.txt" });
    EXPECT_NE(plain.find("+loose text"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("loose-secret"), std::string::npos) << plain;
}

TEST(WorktreeDiff, TouchedPathsOutsideTheFolderAreListedNotRead)
{
    TempFolder home;
    std::ofstream(home.path() / "notes.txt") << "outside-secret\n";
    GitRepo elsewhere;
    elsewhere.write("README.md", "elsewhere-edit\n");
    // The task folder lies one level below notes.txt, so "../notes.txt" names a file that exists
    // and could be read.
    auto task = home.path() / "copy";
    std::filesystem::create_directories(task / "sub");
    std::ofstream(task / "own.txt") << "own file\n";

    // Different spellings of paths that end outside: directly upwards, absolute, out through a
    // subfolder, out and back in and out again, and into another repository.
    auto outside = std::vector<std::string> {
        "../notes.txt",
        (home.path() / "notes.txt").string(),
        "sub/../../notes.txt",
        "./../copy/../notes.txt",
        (elsewhere.path() / "README.md").string(),
    };
    auto touched = outside;
    // Contains ".." but resolves to own.txt in the task folder, so a plain search for ".." would
    // wrongly refuse it.
    touched.push_back("sub/../own.txt");
    auto diff = working_tree_diff(task.string(), touched);
    EXPECT_EQ(diff.find("outside-secret"), std::string::npos) << diff;
    EXPECT_EQ(diff.find("elsewhere-edit"), std::string::npos) << diff;
    // The notice repeats the path as the task gave it, not its resolved form.
    for (auto const& path : outside)
        EXPECT_NE(diff.find(fmt::format("diff --git a/{0} b/{0}\nnot shown: {0} lies outside the task's folder\n", path)), std::string::npos)
            << path << "\n" << diff;
    EXPECT_NE(diff.find("+own file"), std::string::npos) << "a path that stays inside is read" << diff;
}

TEST(WorktreeDiff, TouchedPathsThroughLinksAreNotRead)
{
    GitRepo repo;
    TempFolder elsewhere;
    std::ofstream(elsewhere.path() / "config") << "Host private-host\n";
    // The path linked/config looks as if it lies in the repository, but its folder is a link
    // leading out of it.
    std::filesystem::create_directory_symlink(elsewhere.path(), repo.path() / "linked");
    auto ssh = elsewhere.path() / ".ssh";
    std::filesystem::create_directories(ssh);
    std::ofstream(ssh / "known") << "ssh-internal\n";
    // With both names ignored, the outer diff doesn't list the links, which leaves the touched
    // paths to bring them in.
    repo.write(".gitignore", "linked\nnote\n");
    repo.commit_all("ignore the link");
    // A link as the touched file itself is shown as git shows a link: where it points, not its content.
    std::filesystem::create_symlink(elsewhere.path() / "config", repo.path() / "note");

    auto diff = working_tree_diff(repo.text(), { "linked/config", (ssh / "known").string(), "note" });
    EXPECT_EQ(diff.find("private-host"), std::string::npos) << diff;
    EXPECT_EQ(diff.find("ssh-internal"), std::string::npos) << diff;
    EXPECT_NE(diff.find("not shown: linked/config is reached through a link"), std::string::npos) << diff;
}

TEST(WorktreeDiff, LongDiffsAreCutAtACharacter)
{
    // The two-byte letter takes bytes 399,999 and 400,000 counted from zero, so a limit of 400,000
    // falls inside it. The whole letter goes, and 399,999 bytes stay before the mark.
    std::string text(399'999, 'a');
    text += "\u00e9tail";
    auto cut = worktrees::truncate_diff_text(text, worktrees::diff_byte_limit);
    std::string expected(399'999, 'a');
    expected += "\n\u2026 [truncated]";
    EXPECT_EQ(cut, expected);
    EXPECT_EQ(worktrees::truncate_diff_text("short", 400'000), "short");

    GitRepo repo;
    std::string big;
    // 50,000 lines of 13 bytes make 650,000 bytes, well past the limit even without diff prefixes.
    for (int i = 0; i < 50'000; ++i)
        big += "line of text\n";
    repo.write("big.txt", big);
    auto diff = working_tree_diff(repo.text(), {});
    // The limit plus the mark: a newline, three bytes for the ellipsis and twelve for "
    // [truncated]" make 16.
    EXPECT_LE(diff.size(), 400'016u);
    EXPECT_TRUE(diff.ends_with("\n\u2026 [truncated]"));
}

TEST(SecretPaths, BuiltInDenyList)
{
    using worktrees::EntryKind;
    struct Case {
        std::string_view path;
        // The kind decides some cases: .env is denied as a file but allowed as a folder, and so is
        // a name ending in .pem, while .gnupg is denied as a folder.
        EntryKind kind;
        bool denied;
    };
    // The allowed rows mark the edges of the rules: credentials.yaml is not credentials.json, and
    // git without its dot is an ordinary folder.
    Case const cases[] = {
        { ".Git/config", EntryKind::File, true },
        { "src/.SSH/known_hosts", EntryKind::File, true },
        { ".gnupg", EntryKind::Folder, true },
        { ".env.production", EntryKind::File, true },
        { ".envrc", EntryKind::File, true },
        { ".env-example", EntryKind::File, true },
        { "server.PEM", EntryKind::File, true },
        { "ID_RSA.pub", EntryKind::File, true },
        { "prod.keystore", EntryKind::File, true },
        { "a/credentials.json", EntryKind::File, true },
        { ".netrc", EntryKind::File, true },
        { ".env", EntryKind::Folder, false },
        { "keys.pem", EntryKind::Folder, false },
        { "credentials.yaml", EntryKind::File, false },
        { "src/main.rs", EntryKind::File, false },
        { "git/config", EntryKind::File, false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(worktrees::builtin_deny_reason(c.path, c.kind).has_value(), c.denied) << c.path;
    // The reason tells a match on a protected folder from a match on a file name, and quotes the
    // path in full.
    EXPECT_EQ(worktrees::builtin_deny_reason(".aws/x", EntryKind::File), "denied: .aws/x is version-control or credential internals");
    EXPECT_EQ(worktrees::builtin_deny_reason("a/.env", EntryKind::File), "denied: a/.env matches the built-in secret deny list (.env*, keys, pem)");
}
