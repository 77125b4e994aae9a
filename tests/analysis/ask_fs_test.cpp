/*
 * Checks the read-only view of a project folder: single files, folder listings and the opening
 * text of documents. Every request goes through an FsGuard made for the root, and paths are first
 * normalised to a relative form. Refusals are compared by their exact wording, which separates
 * paths outside the root, links, secret names, binary content and things that are not files. Size
 * and entry caps are tested right at their edges.
 */
#include "analysis/ask_fs.h"

#include "analysis/tree_fixture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::analysis;

namespace {

// No test here writes a .nestrelignore, so a folder without one must still give a guard. EXPECT is
// used because ASSERT cannot appear in a function that returns a value.
FsGuard guard_for(TempFolder const& root)
{
    auto guard = read_nestrelignore(root.path().string());
    EXPECT_TRUE(guard);
    return *guard;
}

}

TEST(AskFs, NormalisedPaths)
{
    struct Case {
        char const* path;
        char const* normalised; // nullptr: refused
    };
    // Backslashes count as separators and ".." is resolved on the text alone, so "a\b/../c"
    // becomes "a/c". An empty result stands for the root. Climbing above the root is refused even
    // after a step down, as in "a/../../x". A drive letter is refused only at the start; "a/C:/x"
    // is an ordinary path.
    Case const cases[] = {
        { "", "" },
        { ".", "" },
        { "./", "" },
        { "a/..", "" },
        { "a\\b/../c", "a/c" },
        { "a//b/", "a/b" },
        { "../x", nullptr },
        { "a/../../x", nullptr },
        { "/etc", nullptr },
        { "\\x", nullptr },
        { "C:\\x", nullptr },
        { "c:x", nullptr },
        { "a/C:/x", "a/C:/x" },
    };
    for (auto const& c : cases) {
        auto normalised = normalize_rel_path(c.path);
        if (!c.normalised) {
            EXPECT_FALSE(normalised) << c.path;
        } else {
            EXPECT_EQ(normalised.value_or("<refused>"), c.normalised) << c.path;
        }
    }
    TempFolder root;
    auto refusal = resolve_rel(guard_for(root), "a/../../x", false);
    ASSERT_FALSE(refusal);
    // The message quotes the path as it was asked for, since there is no normalised form to show.
    EXPECT_EQ(refusal.error().message, "refused: a/../../x is outside the workspace");
}

TEST(AskFs, FileViewCapsAndRefusals)
{
    TempFolder root;
    fixture::write_file(root.path(), "exact.txt", std::string(100, 'a'));
    fixture::write_file(root.path(), "longer.txt", std::string(101, 'b'));
    fixture::write_file(root.path(), "empty.txt", "");
    // The search for a zero byte covers the first 8192 bytes. Here the zero is the last byte
    // inside that range, and in the next file the first byte after it.
    std::string zero_last(8192, 'a');
    zero_last[8191] = '\0';
    fixture::write_file(root.path(), "zero_in.bin", zero_last);
    std::string zero_after(8193, 'a');
    zero_after[8192] = '\0';
    fixture::write_file(root.path(), "zero_after.txt", zero_after);
    fixture::make_folder(root.path(), "folder");
    fixture::make_fifo(root.path(), "pipe.txt");
    TempFolder outside;
    fixture::write_file(outside.path(), "file.txt", "outside");
    fixture::make_link(root.path(), "link", outside.path());
    auto guard = guard_for(root);

    auto exact = project_file_view(guard, "exact.txt", 100);
    ASSERT_TRUE(exact);
    EXPECT_FALSE(exact->truncated);
    EXPECT_EQ(exact->text.size(), 100u);
    auto longer = project_file_view(guard, "./longer.txt", 100);
    ASSERT_TRUE(longer);
    EXPECT_TRUE(longer->truncated);
    // size is that of the file on disk, while text holds just the 100 bytes that were allowed.
    EXPECT_EQ(longer->size, 101u);
    EXPECT_EQ(longer->text, std::string(100, 'b'));
    // The returned path is the normalised one, without the leading "./".
    EXPECT_EQ(longer->rel, "longer.txt");
    EXPECT_EQ(project_file_view(guard, "empty.txt", 100)->text, "");
    EXPECT_TRUE(project_file_view(guard, "zero_after.txt", 10'000));

    struct Refusal {
        char const* path;
        char const* text;
    };
    // .env is never created here, yet the answer is "denied" and not "not found": the name is
    // judged before the disk is consulted. For "folder/../link/file.txt" the message shows the
    // normalised path.
    Refusal const refusals[] = {
        { "zero_in.bin", "binary file: zero_in.bin" },
        { "missing.txt", "not found: missing.txt" },
        { "folder", "not a file: folder" },
        { "pipe.txt", "not a file: pipe.txt" },
        { "link/file.txt", "refused: link/file.txt goes through a symlink (not followed)" },
        { "folder/../link/file.txt", "refused: link/file.txt goes through a symlink (not followed)" },
        { ".env", "denied: .env matches the built-in secret deny list (.env*, keys, pem)" },
    };
    for (auto const& r : refusals) {
        auto view = project_file_view(guard, r.path, 10'000);
        ASSERT_FALSE(view) << r.path;
        EXPECT_EQ(view.error().message, r.text);
    }
}

TEST(AskFs, ListingHidesAndSorts)
{
    TempFolder root;
    fixture::make_folder(root.path(), ".git");
    fixture::write_file(root.path(), ".env", "KEY=1");
    fixture::write_file(root.path(), "notes.md");
    fixture::write_file(root.path(), "Zeta.txt");
    fixture::make_folder(root.path(), "src");
    fixture::make_folder(root.path(), "Lib");
    fixture::make_link(root.path(), "alias", root.path() / "src");
    auto guard = guard_for(root);

    auto tree = project_tree_listing(guard, "", 2000);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->rel, "");
    // The two hidden entries are .git and .env; they are counted but not named.
    EXPECT_EQ(tree->hidden, 2u);
    EXPECT_FALSE(tree->truncated);
    std::vector<std::string> seen;
    for (auto const& entry : tree->entries)
        seen.push_back(entry.kind + ":" + entry.rel);
    // Folders come first, then everything else in byte order, so capitals precede small letters:
    // "Zeta.txt" before "alias". A link is listed as a link, even when it points to a folder, and
    // sorts among the files.
    EXPECT_EQ(seen, (std::vector<std::string> { "dir:Lib", "dir:src", "file:Zeta.txt", "symlink:alias", "file:notes.md" }));
    // Only plain files are returned; folders and links are left out.
    EXPECT_EQ(file_entry_paths(tree->entries), (std::vector<std::string> { "Zeta.txt", "notes.md" }));

    auto as_file = project_tree_listing(guard, "notes.md", 2000);
    ASSERT_FALSE(as_file);
    // The text carries the system's own error for listing something that is not a folder; 20 is
    // ENOTDIR.
    EXPECT_EQ(as_file.error().message, "Not a directory (os error 20)");
    auto through_link = project_tree_listing(guard, "alias", 2000);
    ASSERT_FALSE(through_link);
    EXPECT_EQ(through_link.error().message, "refused: alias goes through a symlink (not followed)");
}

TEST(AskFs, ListingCapCountsOnlyVisibleEntries)
{
    TempFolder root;
    // Starting at 10000 gives all names the same width, so byte order equals number order.
    for (int i = 0; i < 2001; ++i)
        fixture::write_file(root.path(), "many/f" + std::to_string(10000 + i));
    fixture::make_folder(root.path(), "many/zz-folder");
    fixture::write_file(root.path(), "many/.env.local");
    auto tree = project_tree_listing(guard_for(root), "many", 2000);
    ASSERT_TRUE(tree);
    EXPECT_TRUE(tree->truncated);
    // There are 2002 visible entries, 2001 files and one folder, so two are cut. The .env.local
    // file uses up no place and is counted as hidden.
    EXPECT_EQ(tree->entries.size(), 2000u);
    EXPECT_EQ(tree->hidden, 1u);
    // By name this folder would come last. It survives because folders are sorted to the front
    // before the cap is applied.
    EXPECT_EQ(tree->entries.front().rel, "many/zz-folder");
}

TEST(AskFs, DocHeadsGiveEmptyTextForWhatCannotBeViewed)
{
    TempFolder root;
    fixture::write_file(root.path(), "a.md", "# A\n" + std::string(20'000, 'x'));
    // The explicit length is needed: without it the string would end at the leading zero and the
    // file would be empty instead of binary.
    fixture::write_file(root.path(), "b.md", std::string("\0bin", 4));
    auto heads = doc_heads(guard_for(root), { "a.md", "b.md", "missing.md" });
    // One result per requested path, in the same order, so callers can match them by position.
    ASSERT_EQ(heads.size(), 3u);
    // The file has 20,004 bytes, and its head is cut to 16,384.
    EXPECT_EQ(heads[0].size(), 16'384u);
    EXPECT_EQ(heads[1], "");
    EXPECT_EQ(heads[2], "");
}
