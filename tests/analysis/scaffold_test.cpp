/*
 * Runs the spec scaffold and project creation against real temporary folders, then compares the
 * reply text, the error messages and what is left on disk. Expected scaffold replies are built
 * from the same scaffold_files() table that supplies the paths and contents, so they follow its
 * order. Project creation is driven both through the command dispatcher and by direct calls, and
 * git itself is asked what the new repository holds. Links planted inside the target folder check
 * that nothing is made outside it.
 */
#include "analysis/analyze.h"
#include "analysis/scaffold.h"
#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "json/reader.h"

#include "analysis/tree_fixture.h"
#include "support/git_repo.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

using namespace ostley;
using namespace ostley::analysis;
using ostley::testing::GitRepo;
namespace fs = std::filesystem;

namespace {

// Builds the reply text expected from scaffold_specs. Paths are quoted but not escaped, so they
// must hold no quote or backslash. For example, report({}, { "a", "b" }) gives
// {"created":[],"skipped":["a","b"]}.
std::string report(std::vector<std::string> const& created, std::vector<std::string> const& skipped)
{
    auto list = [](std::vector<std::string> const& paths) {
        std::string text;
        for (auto const& path : paths)
            text += (text.empty() ? "\"" : ",\"") + path + "\"";
        return "[" + text + "]";
    };
    return fmt::format(R"({{"created":{},"skipped":{}}})", list(created), list(skipped));
}

// Keeps the table's order, because the reply is compared as text and a different order would fail.
std::vector<std::string> all_paths()
{
    std::vector<std::string> paths;
    for (auto const& file : scaffold_files())
        paths.emplace_back(file.path);
    return paths;
}

}

TEST(Scaffold, WritesWhatIsMissingAndNeverTouchesTheRest)
{
    TempFolder project;
    auto root = project.path();
    fixture::write_file(root, "CLAUDE.md", "mine");
    // A folder stands where the scaffold would put a file. It still counts as present, so the path
    // is reported as skipped and the call succeeds.
    fixture::make_folder(root, "docs/ADRs/README.md");
    auto first = scaffold_specs(root.string());
    ASSERT_TRUE(first) << first.error().message;
    auto paths = all_paths();
    // The two planted paths are the first and the last entries of the table, so cutting one from
    // each end leaves exactly what the call has to create.
    std::vector<std::string> created(paths.begin() + 1, paths.end() - 1);
    EXPECT_EQ(*first, report(created, { "CLAUDE.md", "docs/ADRs/README.md" }));
    EXPECT_EQ(fixture::read_file(root / "CLAUDE.md"), "mine");
    EXPECT_EQ(fixture::read_file(root / "_project_specs/todos/completed.md"),
        "# Completed\n\n_Done, kept for reference. Append newest at the bottom._\n");
    // A second run finds all the files in place: it creates nothing and lists the whole table as
    // skipped.
    EXPECT_EQ(*scaffold_specs(root.string()), report({}, paths));

    // These lengths run parallel to scaffold_files(), so a file added to, moved in or reworded in
    // the table needs its number changed at the same position.
    std::vector<std::size_t> sizes { 1133, 299, 200, 164, 127, 84, 70, 297 };
    for (std::size_t i = 1; i < scaffold_files().size(); ++i)
        EXPECT_EQ(scaffold_files()[i].content.size(), sizes[i]) << scaffold_files()[i].path;
    EXPECT_EQ(gitignore_template().size(), 191u);

    // An existing file and a path that doesn't exist get the same message, with the path as it was
    // given.
    EXPECT_EQ(scaffold_specs((root / "CLAUDE.md").string()).error().message, "not a directory: " + (root / "CLAUDE.md").string());
    EXPECT_EQ(scaffold_specs("/nonexistent/x").error().message, "not a directory: /nonexistent/x");
}

TEST(Scaffold, NeverWritesThroughALink)
{
    TempFolder project;
    TempFolder outside;
    auto root = project.path();
    // A planted link where a file would go, and one where a folder would go: the call fails with a
    // clear error and nothing appears outside.
    fixture::make_link(root, "CLAUDE.md", outside.path() / "stolen.md");
    auto refused = scaffold_specs(root.string());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "CLAUDE.md is a symbolic link, so nothing was written through it");
    // The link dangles, so a check that follows links would take CLAUDE.md for missing, and
    // opening it for writing would then create stolen.md outside.
    EXPECT_FALSE(fs::exists(outside.path() / "stolen.md"));

    // CLAUDE.md is handled first, so its link has to go before the call can get as far as
    // _project_specs.
    fs::remove(root / "CLAUDE.md");
    fixture::make_link(root, "_project_specs", outside.path());
    refused = scaffold_specs(root.string());
    ASSERT_FALSE(refused);
    // The message names the folder that is the link, not the file that would have been written
    // below it.
    EXPECT_EQ(refused.error().message, "_project_specs is a symbolic link, so nothing was written through it");
    EXPECT_TRUE(fs::is_empty(outside.path()));
    EXPECT_TRUE(fs::exists(root / "CLAUDE.md")); // written before the link was met
}

TEST(Scaffold, SpecScaffoldIsRecognised)
{
    TempFolder project;
    auto root = project.path();
    EXPECT_FALSE(has_spec_scaffold(root.string()));
    fixture::write_file(root, "CLAUDE.md");
    // A plain file with the folder's name isn't enough: CLAUDE.md exists by now, yet the answer
    // stays false until _project_specs is a folder.
    fixture::write_file(root, "_project_specs");
    EXPECT_FALSE(has_spec_scaffold(root.string()));
    fs::remove(root / "_project_specs");
    fixture::make_folder(root, "_project_specs");
    EXPECT_TRUE(has_spec_scaffold(root.string()));
}

TEST(CreateProject, ARepositoryOnMainWithItsFirstCommit)
{
    GitRepo place(GitRepo::Start::EmptyFolder);
    // A user's global set-up that would fail or hang the commit takes no part in it.
    TempFolder hooks;
    fixture::write_file(hooks.path(), "pre-commit", "#!/bin/sh\nexit 1\n");
    // Git ignores a hook that isn't executable, so without this permission the hook could not make
    // a commit fail and the test would prove nothing.
    fs::permissions(hooks.path() / "pre-commit", fs::perms::owner_all);
    fixture::write_file(hooks.path(), "gitconfig",
        fmt::format("[core]\n\thooksPath = {}\n[commit]\n\tgpgsign = true\n[gpg]\n\tprogram = /bin/false\n", hooks.path().string()));
    // GIT_CONFIG_GLOBAL makes git read this file in place of the user's own global settings, which
    // is how the failing hook and the signing program could reach the commit.
    ScopedEnv global("GIT_CONFIG_GLOBAL", (hooks.path() / "gitconfig").string());

    AppShell shell;
    // Both values carry outer spaces. They are trimmed, while the space inside "my app" stays part
    // of the folder name.
    auto made = commands::run_now(shell, "create_project", fmt::format(R"({{"parent":" {} ","name":"  my app "}})", place.text()));
    ASSERT_TRUE(made) << made.error();
    auto folder = place.path() / "my app";
    EXPECT_EQ(*made, fmt::format("\"{}\"", folder.string()));
    EXPECT_EQ(place.git_ok({ "branch", "--show-current" }, folder), "main");
    // The format prints subject, author and committer, so both identities are checked and not just
    // the author.
    EXPECT_EQ(place.git_ok({ "log", "--format=%s|%an|%cn" }, folder), "chore: initialize project|nestrel|nestrel");
    EXPECT_EQ(place.git_ok({ "ls-files" }, folder), ".gitignore");
    EXPECT_EQ(fixture::read_file(folder / ".gitignore"), std::string(gitignore_template()));
    auto analysis = json::parse(*analyze_project_dir(folder.string())).value();
    EXPECT_EQ(analysis.find("kind")->as_string(), "new");

    // The folder now holds the repository, so a second creation under the same name is refused. An
    // existing folder that is empty is accepted, as the next test shows.
    EXPECT_EQ(create_project_folder(place.text(), "my app").error().message, "my app already exists here and isn't empty");
}

TEST(CreateProject, NamesAndLocations)
{
    GitRepo place(GitRepo::Start::EmptyFolder);
    fs::create_directory(place.path() / "empty");
    EXPECT_TRUE(create_project_folder(place.text(), "empty")); // an empty folder is used
    std::string simple = "use a simple project name (no slashes, no leading dot)";
    // The backslash is refused along with the slash, although it is a legal character in a POSIX
    // file name. Both ".." and ".hidden" fall under the leading dot.
    for (std::string name : { "..", ".hidden", "a/b", "a\\b" })
        EXPECT_EQ(create_project_folder(place.text(), name).error().message, simple) << name;
    // A name of spaces alone gets its own message and not the one about simple names.
    EXPECT_EQ(create_project_folder(place.text(), "   ").error().message, "project name is empty");
    EXPECT_EQ(create_project_folder("/nonexistent/x", "app").error().message, "choose an existing location folder first");

}

TEST(CreateProject, ANameThatIsALinkIsRefused)
{
    GitRepo place(GitRepo::Start::EmptyFolder);
    TempFolder elsewhere;
    // The link leads to an existing empty folder. Judged by its target it would look like the
    // empty folder that creation accepts, so the link itself has to be noticed.
    fs::create_directory_symlink(elsewhere.path(), place.path() / "planted");
    auto refused = create_project_folder(place.text(), "planted");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("it is a link"), std::string::npos) << refused.error().message;
    EXPECT_TRUE(fs::is_empty(elsewhere.path())) << "nothing is made in the folder the link points at";

    fixture::write_file(place.path(), "plain-file", "x");
    EXPECT_FALSE(create_project_folder(place.text(), "plain-file"));
}
