/*
 * Checks how a path named by the page is turned into a file to open. resolve_repo_file first
 * judges the form of the path, then follows links and demands a regular file inside the project;
 * open_kind_for then sorts the result by name. The last test runs both through the
 * project_file_open command, where only documents are opened and the rest are shown in their
 * folder, as AppShell records.
 */
#include "analysis/file_open.h"
#include "commands/dispatcher.h"
#include "support/app_shell.h"

#include "analysis/tree_fixture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

using namespace ostley;
using namespace ostley::analysis;
namespace fs = std::filesystem;

TEST(FileOpen, RepoRelativePaths)
{
    TempFolder project;
    TempFolder outside;
    auto root = project.path();
    fixture::write_file(root, "My Notes.md");
    fixture::write_file(root, "src/main.rs");
    fixture::write_file(root, "run.bat");
    // A link that looks like a document but leads to a batch file, used to show that the target's
    // path is what comes back.
    fixture::make_link(root, "notes.md", root / "run.bat");
    fixture::write_file(outside.path(), "secret.md");
    fixture::make_link(root, "escape.md", outside.path() / "secret.md");
    // Opening a pipe for reading would wait for a writer, so this must be turned down without
    // being opened.
    fixture::make_fifo(root, "pipe.md");
    auto check = [&](std::string const& rel) {
        auto result = resolve_repo_file(root.string(), rel);
        return result ? "ok " + *result : result.error().message;
    };
    EXPECT_EQ(check("My Notes.md"), "ok " + (root / "My Notes.md").string());
    EXPECT_EQ(check("notes.md"), "ok " + (root / "run.bat").string());
    // These fail on their form alone, before the disk matters: "src\\main.rs" is refused although
    // "src/main.rs" exists. Spaces are fine, as "My Notes.md" shows, but letters outside ASCII are
    // not.
    for (auto const* bad : { "src\\main.rs", "C:/x.md", "/etc/hosts", "a//b.md", "docs/", "./a.md", "a/../b.md", "caf\u00e9.md", "" })
        EXPECT_EQ(check(bad), "not a repo-relative path") << bad;
    // Built with fmt: GCC 12 wrongly sees `std::string(300, 'a') + "…"` copy past the string (-Warray-bounds).
    EXPECT_EQ(check(std::string(300, 'a')), fmt::format("{} does not exist", std::string(300, 'a')));
    // 300 characters pass the form check and fail only because there is no such file; the 301st
    // makes the path itself invalid.
    EXPECT_EQ(check(std::string(301, 'a')), "not a repo-relative path");
    EXPECT_EQ(check("escape.md"), "escape.md is outside the project");
    EXPECT_EQ(check("src"), "src is not a file");
    EXPECT_EQ(check("pipe.md"), "pipe.md is not a file");
    // Three dots are an ordinary file name, so only "." and ".." count as special parts.
    EXPECT_EQ(check("..."), "... does not exist");
    EXPECT_EQ(resolve_repo_file("/nonexistent/x", "a.md").error().message, "the project folder is not available");
}

TEST(FileOpen, KindsByNameAndNotepad)
{
    EXPECT_EQ(open_kind_for("/p/docs/Guide.MD"), OpenKind::Document);
    EXPECT_EQ(open_kind_for("/p/src/Main.PY"), OpenKind::Source);
    // A name without an ending, a bare ".env" and an unknown ending all fall to Other, the kind
    // that is not opened.
    for (auto const* other : { "/p/Makefile", "/p/.env", "/p/build/app.exe", "/p/archive.tar.gz", "/p/x.desktop" })
        EXPECT_EQ(open_kind_for(other), OpenKind::Other) << other;

    // Builds a replacement for the environment lookup that gives the same value whatever name it
    // is asked for.
    auto with = [](std::optional<std::string> value) {
        return [value](char const*) { return value; };
    };
    EXPECT_EQ(notepad_path(with("C:\\Windows\\\\")), "C:\\Windows\\System32\\notepad.exe");
    EXPECT_EQ(notepad_path(with("C:\\Windows")), "C:\\Windows\\System32\\notepad.exe");
    // Once the closing backslashes are cut nothing is left, and that counts as unset, instead of
    // giving a path that starts at "\System32".
    EXPECT_EQ(notepad_path(with("\\\\")), std::nullopt);
    EXPECT_EQ(notepad_path(with(std::nullopt)), std::nullopt);
}

TEST(FileOpen, DocumentsOpenEverythingElseIsShown)
{
    TempFolder project;
    auto root = project.path();
    fixture::write_file(root, "docs/Guide.MD");
    fixture::write_file(root, "src/main.rs");
    fixture::write_file(root, "build/app.exe");
    fixture::write_file(root, "run.bat");
    fixture::make_link(root, "notes.md", root / "run.bat");
    AppShell shell;
    auto open = [&](std::string const& rel) {
        return commands::run_now(shell, "project_file_open", fmt::format(R"({{"cwd":"{}","path":"{}"}})", root.string(), rel));
    };
    EXPECT_EQ(*open("docs/Guide.MD"), "null");
    EXPECT_TRUE(open("src/main.rs"));
    EXPECT_TRUE(open("build/app.exe"));
    EXPECT_TRUE(open("notes.md")); // judged by its target's name
    // Each request succeeded, so only these two lists tell opening from showing. "notes.md"
    // appears below as "run.bat", the file it leads to.
    EXPECT_EQ(shell.opened_files(), (std::vector<std::string> { (root / "docs/Guide.MD").string() }));
    EXPECT_EQ(shell.revealed_items(),
        (std::vector<std::string> { (root / "src/main.rs").string(), (root / "build/app.exe").string(), (root / "run.bat").string() }));
    EXPECT_EQ(open("../x.md").error(), "not a repo-relative path");
}
