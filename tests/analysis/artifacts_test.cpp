/*
 * Checks how one file is turned into something the page can show. The rules tests cover the choice
 * of kind and content type by extension and the test for being inside the workspace. The preview
 * tests then run preview_artifact, which answers with a kind, a content type, a truncated flag and
 * a base64 data URL, or with a fixed error text. Word documents take a longer path: pandoc first,
 * then soffice, then the raw bytes. The last test sends the same request through the dispatcher
 * and compares the complete JSON.
 */
#include "analysis/artifact_rules.h"
#include "analysis/artifacts.h"
#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "json/reader.h"
#include "platform/crypto.h"

#include "analysis/tree_fixture.h"
#include "support/git_repo.h"
#include "support/merged_copy.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>

using namespace ostley;
using namespace ostley::analysis;
namespace fs = std::filesystem;

namespace {

// Takes everything after the first comma of the data URL as base64. That split works because the
// content types used here contain semicolons but no comma.
std::string decoded(ArtifactContent const& content)
{
    auto comma = content.data_url.find(',');
    return platform::base64_decode(content.data_url.substr(comma + 1)).value();
}

// Gives "ok" on success, so a preview that should have been refused shows up as a readable text
// mismatch.
std::string error_of(Result<ArtifactContent> const& result)
{
    return result ? "ok" : result.error().message;
}

// The script needs the execute bit because it is started by name through the search path.
void make_executable(fs::path const& path, std::string const& script)
{
    fixture::write_file(path.parent_path(), path.filename().string(), script);
    fs::permissions(path, fs::perms::owner_all);
}

}

TEST(ArtifactRules, KindAndContentTypeByExtension)
{
    struct Case {
        std::string_view name;
        std::string_view kind;
        std::string_view mime;
    };
    // Extensions are compared without regard to case, and only the last one counts, so
    // archive.tar.gz is judged by "gz". A dot in a folder name or at the start of a file name does
    // not make an extension. The byte 0xff is not valid UTF-8 and must simply fall through to
    // "other".
    Case const cases[] = {
        { "PHOTO.PNG", "image", "image/png" },
        { "a/b.jpeg", "image", "image/jpeg" },
        { "x.JPG", "image", "image/jpeg" },
        { "icon.svg", "image", "image/svg+xml" },
        { "shot.webp", "image", "image/webp" },
        { "anim.gif", "image", "image/gif" },
        { "paper.pdf", "pdf", "application/pdf" },
        { "index.htm", "html", "text/html" },
        { "README.markdown", "markdown", "text/markdown" },
        { "report.docx", "docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document" },
        { "notes.txt", "code", "text/plain;charset=utf-8" },
        { "app.tsx", "code", "text/plain;charset=utf-8" },
        { "Makefile", "other", "application/octet-stream" },
        { ".env", "other", "application/octet-stream" },
        { "dir.d/Makefile", "other", "application/octet-stream" },
        { "archive.tar.gz", "other", "application/octet-stream" },
        { "old.doc", "other", "application/octet-stream" },
        { "x.\xff", "other", "application/octet-stream" },
    };
    for (auto const& item : cases) {
        EXPECT_EQ(artifact_preview_kind(item.name), item.kind) << item.name;
        EXPECT_EQ(artifact_mime_type(artifact_extension(item.name)), item.mime) << item.name;
    }
}

TEST(ArtifactRules, InsideTheWorkspace)
{
    TempFolder top;
    fixture::write_file(top.path(), "work/a.md");
    // work2 begins with the same letters as work, so a plain text prefix comparison would wrongly
    // place it inside.
    fixture::write_file(top.path(), "work2/a.md");
    fixture::make_link(top.path(), "work/out.md", top.path() / "work2/a.md");
    auto work = (top.path() / "work").string();
    EXPECT_TRUE(artifact_in_workspace(work, (top.path() / "work/a.md").string()));
    EXPECT_FALSE(artifact_in_workspace(work, (top.path() / "work2/a.md").string()));
    // The link sits inside the workspace but its target does not, and the target decides.
    EXPECT_FALSE(artifact_in_workspace(work, (top.path() / "work/out.md").string()));
    // A path that does not exist is not counted as inside. This is why previewing a missing file
    // reports the outside error further down.
    EXPECT_FALSE(artifact_in_workspace(work, (top.path() / "work/missing.md").string()));
}

TEST(ArtifactPreview, TextIsCutAtTheLimitOnACharacterBoundary)
{
    TempFolder work;
    auto root = work.path();
    // The limit is inclusive: a file of exactly artifact_text_limit bytes is whole, and one byte
    // more sets truncated.
    fixture::write_file(root, "exact.md", std::string(artifact_text_limit, 'a'));
    fixture::write_file(root, "long.md", std::string(artifact_text_limit + 1, 'a'));
    // "é" is two bytes: its first byte is the last one inside the limit.
    fixture::write_file(root, "cut.ts", std::string(artifact_text_limit - 1, 'a') + "\u00e9tail");
    // The stray byte is invalid UTF-8 but lies far below the limit, so it must come back
    // unchanged.
    fixture::write_file(root, "raw.txt", "ok\xff");

    auto exact = preview_artifact(root.string(), (root / "exact.md").string()).value();
    EXPECT_EQ(exact.kind, "markdown");
    EXPECT_EQ(exact.mime, "text/markdown");
    EXPECT_FALSE(exact.truncated);
    EXPECT_EQ(decoded(exact).size(), artifact_text_limit);
    auto longer = preview_artifact(root.string(), (root / "long.md").string()).value();
    EXPECT_TRUE(longer.truncated);
    EXPECT_EQ(decoded(longer).size(), artifact_text_limit);
    auto cut = preview_artifact(root.string(), (root / "cut.ts").string()).value();
    EXPECT_TRUE(cut.truncated);
    // The cut steps back over the half character, leaving one byte less than the limit instead of
    // a broken "é".
    EXPECT_EQ(decoded(cut), std::string(artifact_text_limit - 1, 'a'));
    auto raw = preview_artifact(root.string(), (root / "raw.txt").string()).value();
    EXPECT_EQ(raw.mime, "text/plain;charset=utf-8");
    EXPECT_EQ(decoded(raw), "ok\xff");
    EXPECT_TRUE(raw.data_url.starts_with("data:text/plain;charset=utf-8;base64,"));
}

TEST(ArtifactPreview, WholeFilesAndRefusals)
{
    TempFolder top;
    auto root = top.path() / "work";
    fixture::write_file(root, "big.pdf");
    // Growing the file by resize gives an exact size without writing the content; the added bytes
    // read as zeros. The file has to exist first, hence the write before it.
    fs::resize_file(root / "big.pdf", artifact_file_limit);
    fixture::write_file(root, "huge.pdf");
    fs::resize_file(root / "huge.pdf", artifact_file_limit + 1);
    fixture::write_file(root, "Makefile", "all:");
    fixture::write_file(top.path(), "work2/page.html", "<p>");
    // The name has a previewable extension, so only the file type can rule it out. Opening a pipe
    // for reading normally blocks until a writer appears, which would hang the test.
    fixture::make_fifo(root, "pipe.md");
    fixture::make_link(root, "escape.html", top.path() / "work2/page.html");

    auto pdf = preview_artifact(root.string(), (root / "big.pdf").string());
    ASSERT_TRUE(pdf) << pdf.error().message;
    EXPECT_EQ(pdf->kind, "pdf");
    // Whole files are never cut: at the limit all bytes are returned, and one byte above it the
    // preview is refused.
    EXPECT_EQ(decoded(*pdf).size(), artifact_file_limit);
    EXPECT_EQ(error_of(preview_artifact(root.string(), (root / "huge.pdf").string())), "artifact too large to preview");
    EXPECT_EQ(error_of(preview_artifact(root.string(), (root / "Makefile").string())), "not a previewable artifact");
    // The same text serves a file elsewhere, a link leading out and a missing file, so the answer
    // does not tell them apart.
    std::string outside = "artifact is outside the task workspace";
    EXPECT_EQ(error_of(preview_artifact(root.string(), (top.path() / "work2/page.html").string())), outside);
    EXPECT_EQ(error_of(preview_artifact(root.string(), (root / "escape.html").string())), outside);
    EXPECT_EQ(error_of(preview_artifact(root.string(), (root / "missing.md").string())), outside);
    EXPECT_EQ(error_of(preview_artifact(root.string(), (root / "pipe.md").string())), "not a previewable artifact");
}

TEST(ArtifactPreview, MergedTaskCopyIsReadFromItsProject)
{
    ostley::testing::GitRepo repo;
    ostley::testing::merge_task_copy(repo, [&] { repo.write("notes.md", "# merged"); });
    // The workspace given is the merged copy while the file lies in the project. It is accepted
    // only because the copy's path is mapped back to its project.
    auto gone_copy = (repo.path() / ".nestrel/worktrees/abc").string();
    auto shown = preview_artifact(gone_copy, (repo.path() / "notes.md").string());
    ASSERT_TRUE(shown) << shown.error().message;
    EXPECT_EQ(decoded(*shown), "# merged");
}

TEST(ArtifactPreview, WordDocumentsConvertWithPandocThenSofficeElseRaw)
{
    TempFolder work;
    auto root = work.path();
    // A real document, written by pandoc itself.
    fixture::write_file(root, "in.md", "# Quarterly report\n\nAll *good*.\n");
    auto make = fmt::format("pandoc -o '{}' '{}'", (root / "report.docx").string(), (root / "in.md").string());
    // Needs a working pandoc on the machine; without it the test stops here, as the later steps
    // depend on the document.
    ASSERT_EQ(std::system(make.c_str()), 0);
    auto html = preview_artifact(root.string(), (root / "report.docx").string());
    ASSERT_TRUE(html) << html.error().message;
    EXPECT_EQ(html->kind, "html");
    EXPECT_EQ(html->mime, "text/html");
    EXPECT_NE(decoded(*html).find("Quarterly report"), std::string::npos);
    // The emphasis tag shows that the markup was really converted and not just the words
    // extracted.
    EXPECT_NE(decoded(*html).find("<em>good</em>"), std::string::npos);

    // A document pandoc cannot read goes to soffice: here a stand-in first on the search path that
    // records its arguments and writes the page where it was told to.
    fixture::write_file(root, "broken.docx", "not a zip");
    TempFolder tools;
    TempFolder runtime;
    // Runtime folders are expected to be open to their owner alone, so the mode is set outright
    // instead of relying on the default.
    fs::permissions(runtime.path(), fs::perms::owner_all, fs::perm_options::replace);
    auto args_log = tools.path() / "args";
    // The script drops arguments until --outdir comes first, so "$2" is the folder to write to.
    // The page is called broken.html because soffice names its output after the input file.
    make_executable(tools.path() / "soffice",
        fmt::format("#!/bin/sh\necho \"$@\" > '{}'\nwhile [ \"$1\" != --outdir ]; do shift; done\nmkdir -p \"$2\"\n"
                    "printf '<p>from soffice</p>' > \"$2/broken.html\"\n",
            args_log.string()));
    {
        ScopedEnv path("PATH", tools.path().string() + ":" + std::getenv("PATH"));
        ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path().string());
        auto converted = preview_artifact(root.string(), (root / "broken.docx").string());
        ASSERT_TRUE(converted) << converted.error().message;
        EXPECT_EQ(converted->kind, "html");
        EXPECT_EQ(decoded(*converted), "<p>from soffice</p>");
        auto args = fixture::read_file(args_log);
        // Only the start of the folder name is compared, since what follows the prefix is not
        // fixed. The profile folder lies under the runtime folder too, apart from the user's own
        // soffice profile.
        EXPECT_NE(args.find("-env:UserInstallation=file://" + runtime.path().string() + "/vemra-ostley/ostley-docx-"), std::string::npos)
            << args;
        EXPECT_NE(args.find("--headless --convert-to html --outdir " + runtime.path().string() + "/vemra-ostley/ostley-docx-"),
            std::string::npos);
        // The conversion folder is private and gone afterwards.
        EXPECT_TRUE(fs::is_empty(runtime.path() / "vemra-ostley"));
        // The mask leaves just the permission bits, and equality with owner_all means that group
        // and others have none.
        EXPECT_EQ(fs::status(runtime.path() / "vemra-ostley").permissions() & fs::perms::all, fs::perms::owner_all);
    }

    // Neither converter renders it: the raw document.
    fs::remove(tools.path() / "soffice");
    ScopedEnv path("PATH", tools.path().string() + ":" + std::getenv("PATH"));
    auto raw = preview_artifact(root.string(), (root / "broken.docx").string());
    // Failing to convert is not an error: the answer succeeds with kind docx and the untouched
    // bytes.
    ASSERT_TRUE(raw) << raw.error().message;
    EXPECT_EQ(raw->kind, "docx");
    EXPECT_EQ(raw->mime, "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
    EXPECT_EQ(decoded(*raw), "not a zip");
}

TEST(ArtifactPreview, ThroughTheDispatcher)
{
    TempFolder work;
    fixture::write_file(work.path(), "a.md", "hi");
    AppShell shell;
    auto answer = commands::run_now(
        shell, "read_artifact", fmt::format(R"({{"cwd":"{}","path":"{}"}})", work.path().string(), (work.path() / "a.md").string()));
    ASSERT_TRUE(answer) << answer.error();
    // "aGk=" is base64 for the two bytes of "hi". The text is compared whole, so field names and
    // their order are fixed here as well.
    EXPECT_EQ(*answer, R"({"kind":"markdown","mime":"text/markdown","data_url":"data:text/markdown;base64,aGk=","truncated":false})");
}
