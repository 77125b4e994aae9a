/*
 * Checks where an export may be written and what may go into it. A relative path is written
 * straight into the project, after tests on its ending, its parts and each folder on the way. An
 * absolute path from the page only fills in a save dialog, and the file goes where the user's
 * answer says. The first three tests call export_document and export_png_image directly; the last
 * goes through the commands, with AppShell giving the dialog's answers and recording what was
 * shown.
 */
#include "analysis/export_doc.h"
#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "platform/crypto.h"

#include "analysis/tree_fixture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

using namespace ostley;
using namespace ostley::analysis;
namespace fs = std::filesystem;

namespace {

// Marks a success with "ok " before the path, so that an error message can never be taken for a
// written path.
std::string outcome(Result<std::string> const& result)
{
    return result ? "ok " + *result : result.error().message;
}

// The eight signature bytes of a PNG followed by plain text: no real image, so the export that
// accepts it below cannot be decoding the picture.
std::string const png_bytes = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";

}

TEST(Export, RelativePathsStayInsideTheProject)
{
    TempFolder project;
    auto root = project.path();
    // Overwriting is off for each call, so a path that has been written once cannot be used again
    // in this test.
    auto doc = [&](std::string const& path, Kind kind = Kind::Doc) {
        return outcome(export_document(root.string(), kind, path, "<p>", false, {}));
    };
    std::string doc_only = "an export must be a .html, .htm, .md file";
    EXPECT_EQ(doc("docs/report.pdf"), doc_only);
    EXPECT_EQ(doc("docs/report"), doc_only);
    // A name that is only an ending counts as having none.
    EXPECT_EQ(doc("docs/.html"), doc_only);
    EXPECT_EQ(doc("a.html", Kind::Svg), "an export must be a .svg file");

    // Missing folders are created on the way, and the ending is matched in any case while the name
    // keeps its capitals.
    EXPECT_EQ(doc("docs/new/deep/Report.HTML"), "ok " + (root / "docs/new/deep/Report.HTML").string());
    EXPECT_EQ(fixture::read_file(root / "docs/new/deep/Report.HTML"), "<p>");
    // A "." or an empty part in the middle is dropped from the path. A leading "./" is refused all
    // the same, and so is any "..", even in "a/../b.md", which would end up inside the project.
    EXPECT_EQ(doc("a/./b.md"), "ok " + (root / "a/b.md").string());
    EXPECT_EQ(doc("c//d.md"), "ok " + (root / "c/d.md").string());
    for (auto const* climbing : { "../a.md", "./a.md", "a/../b.md" })
        EXPECT_EQ(doc(climbing), "the path must stay inside the project") << climbing;

    TempFolder outside;
    fixture::make_link(root, "linked", outside.path());
    // The message names the folder that is the link, not the file asked for, and the check below
    // makes sure that nothing was written through it.
    EXPECT_EQ(doc("linked/x.md"), (root / "linked").string() + " is a symlink; refusing to write through it");
    EXPECT_TRUE(fs::is_empty(outside.path()));
    fixture::write_file(root, "plain", "file");
    EXPECT_EQ(doc("plain/x.md"), (root / "plain").string() + " is not a folder");

    // No temporary file is left behind.
    for (auto const& entry : fs::recursive_directory_iterator(root))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".vemra-export-")) << entry.path();
}

TEST(Export, OverwriteAndSize)
{
    TempFolder project;
    auto root = project.path();
    fixture::write_file(root, "a.md", "old");
    auto target = (root / "a.md").string();
    // The refusal must leave the old content as it was, which is why the file is read again before
    // the second try with overwriting on.
    EXPECT_EQ(outcome(export_document(root.string(), Kind::Doc, "a.md", "new", false, {})), target + " already exists");
    EXPECT_EQ(fixture::read_file(root / "a.md"), "old");
    EXPECT_EQ(outcome(export_document(root.string(), Kind::Doc, "a.md", "new", true, {})), "ok " + target);
    EXPECT_EQ(fixture::read_file(root / "a.md"), "new");

    // Exactly export_size_limit bytes are still written; a single byte more is refused.
    std::string exact(export_size_limit, 'x');
    EXPECT_EQ(outcome(export_document(root.string(), Kind::Doc, "big.md", exact, false, {})), "ok " + (root / "big.md").string());
    EXPECT_EQ(fs::file_size(root / "big.md"), export_size_limit);
    EXPECT_EQ(outcome(export_document(root.string(), Kind::Doc, "bigger.md", exact + "x", false, {})),
        "the document is too large to export");
    // rfind with position 0 can only match at the very start, so this asks whether the message
    // begins with the prefix; what follows it is left open.
    EXPECT_EQ(outcome(export_document("/nonexistent/p", Kind::Doc, "a.md", "x", false, {})).rfind("project not found: ", 0), 0u);
}

TEST(Export, PngData)
{
    TempFolder project;
    auto root = project.path();
    auto data = platform::base64_encode(png_bytes);
    // Spaces and line breaks around the base64 text are tolerated, but the data URL prefix in the
    // next case is not: callers must pass the bare base64.
    EXPECT_EQ(outcome(export_png_image(root.string(), "shots/a.png", "  " + data + "\n", false, {})), "ok " + (root / "shots/a.png").string());
    EXPECT_EQ(fixture::read_file(root / "shots/a.png"), png_bytes);
    EXPECT_EQ(outcome(export_png_image(root.string(), "b.png", "data:image/png;base64," + data, false, {})).rfind("bad image data: ", 0), 0u);
    // This is valid base64, so it gets past the decoding and fails on its first bytes.
    EXPECT_EQ(outcome(export_png_image(root.string(), "c.png", platform::base64_encode("\xff\xd8\xff jpeg"), false, {})), "not a PNG");
    EXPECT_EQ(outcome(export_png_image(root.string(), "d.jpg", data, false, {})), "an export must be a .png file");
}

TEST(Export, AnAbsolutePathIsOnlyTheDialogsSuggestion)
{
    TempFolder project;
    TempFolder elsewhere;
    AppShell shell;
    auto request = [&](std::string const& path) {
        return commands::run_now(shell, "export_doc",
            fmt::format(R"({{"root":"{}","kind":"doc","path":"{}","content":"# hi","overwrite":false}})", project.path().string(), path));
    };

    // The page names one place; the user picks another in the dialog: only the user's is written.
    auto chosen = (elsewhere.path() / "picked.md").string();
    // Has to come before the request, which takes its answer from here while it runs.
    shell.answer_dialogs_with({ chosen });
    auto written = request((elsewhere.path() / "page-chose.md").string());
    ASSERT_TRUE(written) << written.error();
    // The command replies with JSON, hence the quotes around the path.
    EXPECT_EQ(*written, "\"" + chosen + "\"");
    EXPECT_EQ(fixture::read_file(chosen), "# hi");
    EXPECT_FALSE(fs::exists(elsewhere.path() / "page-chose.md"));
    auto dialog = shell.dialogs_shown().back();
    EXPECT_EQ(dialog.mode, platform::FileDialogMode::Save);
    // The page's absolute path is split in two for the dialog: its folder becomes the starting
    // place and its last part the suggested name.
    EXPECT_EQ(dialog.start_folder, elsewhere.path().string());
    EXPECT_EQ(dialog.default_name, "page-chose.md");

    // With no path in the answer the dialog counts as cancelled, which the caller sees as an
    // error.
    shell.answer_dialogs_with({});
    EXPECT_EQ(request((elsewhere.path() / "x.md").string()).error(), "the export was cancelled");
    // A folder missing from the user's choice is not created, unlike those of a relative path
    // inside the project.
    shell.answer_dialogs_with({ (elsewhere.path() / "missing/x.md").string() });
    EXPECT_EQ(request((elsewhere.path() / "x.md").string()).error().rfind("folder not found: ", 0), 0u);

    // A relative path needs no dialog.
    auto before = shell.dialogs_shown().size();
    EXPECT_TRUE(request("notes/a.md"));
    EXPECT_EQ(shell.dialogs_shown().size(), before);
    auto png = commands::run_now(shell, "export_png",
        fmt::format(R"({{"root":"{}","path":"p.png","data":"{}","overwrite":true}})", project.path().string(), platform::base64_encode(png_bytes)));
    EXPECT_EQ(*png, "\"" + (project.path() / "p.png").string() + "\"");
    // An unknown kind makes the command fail, even though the path's ending would suit a document.
    EXPECT_FALSE(commands::run_now(shell, "export_doc",
        fmt::format(R"({{"root":"{}","kind":"pdf","path":"a.md","content":"","overwrite":false}})", project.path().string())));
}
