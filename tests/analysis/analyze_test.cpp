/*
 * Builds small folders and git repositories and compares the analysis record, read back from its
 * JSON text, with what their files should give. Most tests call the analysis directly and look at
 * single members as compact JSON; the last goes through the command, where the record arrives
 * packed in a string. Each test makes its own folder or repository, so none depends on the files
 * of another.
 */
#include "analysis/analyze.h"
#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "json/reader.h"
#include "json/writer.h"

#include "analysis/tree_fixture.h"
#include "support/git_repo.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::analysis;

namespace {

json::Value analysed(std::string const& folder)
{
    auto text = analyze_project_dir(folder);
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. After a failure
    // the text null is parsed, so the message is recorded and nothing throws here.
    EXPECT_TRUE(text) << (text ? "" : text.error().message);
    return json::parse(text.value_or("null")).value();
}

std::string field(json::Value const& record, std::string_view key)
{
    return json::write_compact(*record.find(key));
}

}

TEST(Analyze, EmptyFolderOutsideGit)
{
    TempFolder root;
    auto text = analyze_project_dir(root.path().string());
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, fmt::format(R"({{"cwd":"{}","docs":[],"entry_points":[],"frameworks":[],"git":{{"branch":null,"has_commits":false,"is_git":false}},"has_nestrel_structure":false,"kind":"new","languages":[],"layout":[],"package_managers":[],"project":"{}","remote":null,"repo_root":null,"source_files":0,"summary":null,"test_command":null}})",
        root.path().string(), root.path().filename().string()));
    EXPECT_EQ(analyze_project_dir((root.path() / "x").string()).error().message, "not a directory: " + (root.path() / "x").string());
}

TEST(Analyze, LanguagesDepthAndSkippedFolders)
{
    TempFolder root;
    fixture::write_file(root.path(), "main.RS");
    fixture::write_file(root.path(), "go");
    fixture::write_file(root.path(), "a/b/c/d/x.py");
    fixture::write_file(root.path(), "a/b/c/d/e/y.py");
    fixture::write_file(root.path(), "node_modules/z.js");
    fixture::write_file(root.path(), "target/z.rs");
    fixture::write_file(root.path(), ".hidden/z.rb");
    fixture::write_file(root.path(), "web/app.ts");
    fixture::write_file(root.path(), "web/b.tsx");
    auto record = analysed(root.path().string());
    // Four files count: app.ts, b.tsx, the file named go, and x.py four folders down. The
    // upper-case RS ending, y.py five folders down and the files in node_modules, target and
    // .hidden do not. Equal counts are ordered by name, Go before Python.
    EXPECT_EQ(field(record, "languages"), R"([{"files":2,"name":"TypeScript"},{"files":1,"name":"Go"},{"files":1,"name":"Python"}])");
    EXPECT_EQ(field(record, "source_files"), "4");
    EXPECT_EQ(field(record, "kind"), R"("existing")");
    EXPECT_EQ(field(record, "layout"), R"([{"name":"a"},{"name":"web"}])");
}

TEST(Analyze, ManifestsFrameworksEntryPointsAndDocs)
{
    TempFolder root;
    fixture::write_file(root.path(), "package.json", R"({"dependencies":{"react-dom":"18","@tauri-apps/api":"2"},"devDependencies":{"vite":"5"}})");
    fixture::write_file(root.path(), "pyproject.toml", "[project]\ndependencies = [\"FastAPI\"]\n");
    fixture::write_file(root.path(), "requirements.txt", "flask\n");
    fixture::write_file(root.path(), "src/main.ts", "x");
    fixture::write_file(root.path(), "index.js", "x");
    fixture::write_file(root.path(), "docs/design.md");
    fixture::write_file(root.path(), "notes.md");
    fixture::write_file(root.path(), "README.md",
        "# Title\n[![badge](x)](y)\n\nFirst line of text\nsecond line.\n\nAnother paragraph.\n");
    fixture::write_file(root.path(), "CLAUDE.md");
    fixture::make_folder(root.path(), "_project_specs");
    auto record = analysed(root.path().string());
    EXPECT_EQ(field(record, "package_managers"), R"(["npm","pip"])");
    // The order is not that of the manifest: Vite comes before Tauri although package.json names
    // it later. The react-dom entry by itself adds no React.
    EXPECT_EQ(field(record, "frameworks"), R"(["Vite","Tauri","FastAPI","Flask"])");
    EXPECT_EQ(field(record, "entry_points"), R"(["src/main.ts","index.js"])");
    // Specs come first, then the rest, each group sorted by path with capitals before small
    // letters. README.md feeds the summary and is not listed.
    EXPECT_EQ(field(record, "docs"), R"([{"path":"docs/design.md","spec":true},{"path":"requirements.txt","spec":true},{"path":"CLAUDE.md","spec":false},{"path":"notes.md","spec":false}])");
    // The heading and the badge are passed over, and the lines of the first paragraph are joined
    // by a space.
    EXPECT_EQ(field(record, "summary"), R"("First line of text second line.")");
    EXPECT_EQ(field(record, "has_nestrel_structure"), "true");

    TempFolder long_readme;
    fixture::write_file(long_readme.path(), "README", std::string(1000, 'a'));
    // A README without an ending is read too, and its 1000 characters are cut to 240.
    EXPECT_EQ(analysed(long_readme.path().string()).find("summary")->as_string(), std::string(240, 'a'));
}

TEST(Analyze, NewProjectsAndGitFacts)
{
    ostley::testing::GitRepo repo(ostley::testing::GitRepo::Start::NoCommits);
    repo.write(".gitignore", "node_modules/\n");
    repo.commit_all("chore: initialize project");
    auto record = analysed(repo.text());
    // A commit alone does not make a project existing: with nothing but .gitignore it is still
    // new.
    EXPECT_EQ(field(record, "kind"), R"("new")");
    // The branch is asked of git, since the name of a first branch depends on git's settings.
    EXPECT_EQ(field(record, "git"), fmt::format(R"({{"branch":"{}","has_commits":true,"is_git":true}})", repo.git_ok({ "branch", "--show-current" })));
    repo.write("notes.txt", "x");
    repo.commit_all("second");
    EXPECT_EQ(field(analysed(repo.text()), "kind"), R"("existing")");

    fixture::make_folder(repo.path(), "sub/deeper");
    auto from_sub = analysed((repo.path() / "sub/deeper").string());
    EXPECT_EQ(from_sub.find("project")->as_string(), repo.path().filename().string());
    EXPECT_EQ(from_sub.find("repo_root")->as_string(), repo.text());
}

TEST(Analyze, TestCommandsThroughTheCommand)
{
    TempFolder root;
    fixture::write_file(root.path(), "api/Cargo.toml", "[package]\n");
    fixture::write_file(root.path(), "web/package.json", R"({"scripts":{"test":"vitest"}})");
    fixture::write_file(root.path(), "docs/Cargo.toml", "never examined");
    AppShell shell;
    auto reply = commands::run_now(shell, "analyze_project", fmt::format(R"({{"cwd":"{}"}})", root.path().string()));
    ASSERT_TRUE(reply) << reply.error();
    // Parsed twice: the reply is a JSON string, and its text is the record.
    auto record = json::parse(json::parse(*reply)->as_string()).value();
    // The parentheses keep each cd inside its own subshell, so the second one starts from the
    // project folder again.
    EXPECT_EQ(record.find("test_command")->as_string(), "(cd api && cargo test); (cd web && npm test --silent)");

    fixture::write_file(root.path(), "web/pnpm-lock.yaml", "lockfileVersion: '9.0'\n");
    auto pnpm = json::parse(json::parse(*commands::run_now(shell, "analyze_project", fmt::format(R"({{"cwd":"{}"}})", root.path().string())))->as_string()).value();
    EXPECT_EQ(pnpm.find("test_command")->as_string(), "(cd api && cargo test); (cd web && pnpm run test)");
}
