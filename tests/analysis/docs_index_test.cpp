/*
 * Covers what decides which documents of a project are collected: the consent file, the ignore
 * lines, the document endings, and the limits on depth, count and bytes. The snapshot tests build
 * a real tree in a temporary folder, call collect_docs_snapshot once on it, and compare the paths
 * kept and the paths listed under each skip reason. Expected lists are in path order, so they pin
 * the order of the result as well as its content.
 */
#include "analysis/docs_index.h"
#include "json/writer.h"

#include "analysis/tree_fixture.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::analysis;

namespace {

std::vector<std::string> const skip_folders = { ".git", "node_modules", "target", "dist", "build", ".venv", "venv", "__pycache__",
    ".mypy_cache", "vendor", ".bundle", "tmp", "log", "storage", ".nestrel" };

// Keeps the snapshot's own order rather than sorting, so a comparison fails when documents come
// back in another order.
std::vector<std::string> collected(DocsSnapshot const& snapshot)
{
    std::vector<std::string> paths;
    for (auto const& document : snapshot.documents)
        paths.push_back(document.path);
    return paths;
}

}

TEST(DocsIndex, ConsentFile)
{
    TempFolder home;
    // Must stay alive for the whole test: it points the lookup at the temporary home instead of
    // the home of whoever runs the tests.
    ScopedEnv env("NESTREL_HOME", home.path().string());
    fixture::write_file(home.path(), "tessik.json",
        R"({"projects":{"p1":{"consent":"denied"},"p2":{"consent":"granted"},"p3":{"consent":1},"p4":"denied"}})");
    // Denial needs the exact shape, an object whose consent is the string "denied". A number (p3),
    // a bare string in place of the object (p4) and an unlisted project (p5) all count as not
    // denied.
    EXPECT_TRUE(docs_consent_denied("p1"));
    for (auto const* project : { "p2", "p3", "p4", "p5" })
        EXPECT_FALSE(docs_consent_denied(project)) << project;
    // A file that does not parse counts as no denial, even for p1, which was denied a moment ago;
    // so the file is read again on each call.
    fixture::write_file(home.path(), "tessik.json", "{broken");
    EXPECT_FALSE(docs_consent_denied("p1"));
    // The folder named by NESTREL_HOME is the product home itself, not a parent of ".nestrel".
    fixture::write_file(home.path(), ".nestrel/tessik.json", R"({"projects":{"p1":{"consent":"denied"}}})");
    EXPECT_FALSE(docs_consent_denied("p1"));
}

TEST(DocsIndex, IgnoreLinesAndDocumentNames)
{
    // The comment, the space before it and the closing slash are all cut, and "./" is removed as
    // often as it is repeated. A line with nothing left gives no pattern at all.
    EXPECT_EQ(parse_ignore_line("docs/private/ # drafts").value_or(""), "docs/private");
    EXPECT_EQ(parse_ignore_line("././notes").value_or(""), "notes");
    EXPECT_FALSE(parse_ignore_line("#"));
    EXPECT_FALSE(parse_ignore_line("   "));
    // Endings match in any case, and a name that is nothing but an ending counts too. Only the
    // last ending matters, so "notes.markdown.bak" is no document.
    for (auto const* name : { "README.MD", ".md", "a.mdx", "b.rst", "c.TXT", "d.markdown" })
        EXPECT_TRUE(is_doc_path(name)) << name;
    for (auto const* name : { "Makefile", "notes.markdown.bak", "md" })
        EXPECT_FALSE(is_doc_path(name)) << name;
}

TEST(DocsIndex, OnlyTheRootsIgnoreFileCountsAndItsPatternsNamePathsFromTheRoot)
{
    TempFolder root;
    fixture::write_file(root.path(), ".nestrelignore", "drafts/\n*.rst\n");
    fixture::write_file(root.path(), "drafts/old.md", "hidden: the pattern names this folder");
    fixture::write_file(root.path(), "docs/drafts/plan.md", "shown: a folder of that name lower down is another path");
    fixture::write_file(root.path(), "docs/guide.rst", "hidden by its ending, wherever it lies");
    // A folder below the root has no ignore file of its own: this one is a plain file.
    fixture::write_file(root.path(), "docs/.nestrelignore", "keep.md\n");
    fixture::write_file(root.path(), "docs/keep.md", "shown");

    auto snapshot = collect_docs_snapshot(root.path().string(), skip_folders);
    EXPECT_EQ(collected(snapshot), (std::vector<std::string> { "docs/drafts/plan.md", "docs/keep.md" }));
}

TEST(DocsIndex, SnapshotSkipsWithReasons)
{
    TempFolder root;
    // The pattern's "*.TXT" has to hide "notes.txt", so case is ignored. "docs/private/" must hide
    // that folder without touching "docs/private-notes.md", which shares its first letters.
    fixture::write_file(root.path(), ".nestrelignore", "docs/private/ # drafts\n*.TXT\n");
    fixture::write_file(root.path(), "docs/private/secret.md", "hidden");
    fixture::write_file(root.path(), "docs/private-notes.md", "shown");
    fixture::write_file(root.path(), "notes.txt", "ignored by ending");
    fixture::write_file(root.path(), "guide.md/inner.md", "a folder named like a document");
    fixture::write_file(root.path(), "bom.md", "\xEF\xBB\xBFtitle");
    fixture::write_file(root.path(), "big.md", std::string(300 * 1024, 'x'));
    // The length is needed: built from the literal alone, the string would end at the NUL and the
    // file would hold just "a".
    fixture::write_file(root.path(), "nul.md", std::string("a\0b", 3));
    // A lone 0xE9 byte is not valid UTF-8, so this file lands under "binary" although it has no
    // NUL.
    fixture::write_file(root.path(), "latin.md", "caf\xe9");
    fixture::write_file(root.path(), "node_modules/pkg/README.md", "skipped folder");
    fixture::write_file(root.path(), ".env.md", "API_KEY=never sent");
    TempFolder shared;
    fixture::write_file(shared.path(), "x.md", "outside");
    fixture::make_link(root.path(), "shared", shared.path());
    // Unlike "shared", this link to the same folder is missing from the symlink list below; the
    // hidden name leaves no trace in the counts, and neither does ".env.md".
    fixture::make_link(root.path(), ".cache", shared.path());
    fixture::make_link(root.path(), "link.md", shared.path() / "x.md");

    auto snapshot = collect_docs_snapshot(root.path().string(), skip_folders);
    EXPECT_EQ(collected(snapshot), (std::vector<std::string> { "bom.md", "docs/private-notes.md", "guide.md/inner.md" }));
    // The three bytes of the UTF-8 byte order mark are removed from the text.
    EXPECT_EQ(snapshot.documents[0].text, "title");
    EXPECT_EQ(snapshot.skip_paths["too_large"], (std::vector<std::string> { "big.md" }));
    EXPECT_EQ(snapshot.skip_paths["binary"], (std::vector<std::string> { "latin.md", "nul.md" }));
    EXPECT_EQ(snapshot.skip_paths["symlink"], (std::vector<std::string> { "link.md", "shared" }));
    EXPECT_EQ(snapshot.skip_counts["unreadable"], 0u);
    EXPECT_EQ(json::write_compact(docs_snapshot_stats(snapshot)),
        R"({"collected":3,"skipped":{"bad_path":0,"binary":2,"cap":0,"symlink":2,"too_large":1,"unreadable":0}})");
}

TEST(DocsIndex, DepthAndCaps)
{
    TempFolder deep;
    std::string folder;
    for (int depth = 0; depth < 25; ++depth)
        folder += "d" + std::to_string(depth) + "/";
    fixture::write_file(deep.path(), folder + "too-deep.md", "x");
    // The path ends in "d24/", four characters, so cutting them leaves 24 folders, d0 to d23. A
    // file 24 folders down is collected, one 25 down is not.
    fixture::write_file(deep.path(), folder.substr(0, folder.size() - 4) + "deepest.md", "x");
    EXPECT_EQ(collect_docs_snapshot(deep.path().string(), skip_folders).documents.size(), 1u);

    TempFolder many;
    // Names run from doc0000 to doc1000, padded so that name order is number order. The 1001st
    // file is therefore the one over the cap.
    for (int i = 0; i < 1001; ++i)
        fixture::write_file(many.path(), fmt::format("doc{:04}.md", i), "x");
    auto capped = collect_docs_snapshot(many.path().string(), skip_folders);
    EXPECT_EQ(capped.documents.size(), 1000u);
    EXPECT_EQ(capped.skip_paths["cap"], (std::vector<std::string> { "doc1000.md" }));

    TempFolder bytes;
    // 16 files of 262,144 bytes make 4,194,304, the whole budget to the byte. Each is also as
    // large as a single file is shown to get here, since 300 * 1024 = 307,200 was too large above.
    // Nothing is left for even the one byte of "c.md".
    for (int i = 0; i < 16; ++i)
        fixture::write_file(bytes.path(), fmt::format("a{:02}.md", i), std::string(262'144, 'a'));
    fixture::write_file(bytes.path(), "b.md", std::string(10, 'b'));
    fixture::write_file(bytes.path(), "c.md", std::string(1, 'c'));
    auto budget = collect_docs_snapshot(bytes.path().string(), skip_folders);
    EXPECT_EQ(budget.total, 4'194'304u);
    EXPECT_EQ(budget.skip_paths["cap"], (std::vector<std::string> { "b.md", "c.md" }));

    TempFolder empty;
    // An empty folder still reports each reason, with a zero, so a reader of the stats need not
    // handle absent keys.
    auto nothing = collect_docs_snapshot(empty.path().string(), skip_folders);
    EXPECT_EQ(json::write_compact(docs_snapshot_stats(nothing)),
        R"({"collected":0,"skipped":{"bad_path":0,"binary":0,"cap":0,"symlink":0,"too_large":0,"unreadable":0}})");
}
