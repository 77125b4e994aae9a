/*
 * Tests Folder, whose operations take paths relative to an open folder, on a project built to lead
 * them outside: a link to the folder above it, a link to a secret file, and a FIFO without a
 * writer. What ended up on disk is checked with std::filesystem and plain streams rather than
 * through Folder, and the secret's unchanged text shows that no write went through a link. The
 * last test covers the free functions, which take whole paths and can follow links.
 */
#include "platform/folder.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace ostley::platform;
namespace fs = std::filesystem;

namespace {

void put(fs::path const& path, std::string const& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string content(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A project with a folder, a file, a FIFO and links that lead out of it to a secret beside it.
struct Fixture {
    // Declared first, since members are initialised in this order and the two paths below are
    // built from it.
    TempFolder temp;
    fs::path root = temp.path() / "project";
    fs::path secret = temp.path() / "secret.txt";

    // out leads to the folder that holds the project, so out/project is the project again and
    // out/secret.txt is the secret; src/key leads to the secret directly.
    Fixture()
    {
        put(root / "src" / "main.c", "int main;\n");
        put(secret, "token\n");
        fs::create_directory_symlink(temp.path(), root / "out");
        fs::create_symlink(secret, root / "src" / "key");
        ::mkfifo((root / "pipe").c_str(), 0600);
    }

    Folder open() const { return Folder::open(root).value(); }
};

}

TEST(Folder, OpensFoldersBeneathWithoutFollowingLinks)
{
    Fixture fixture;
    auto root = fixture.open();
    struct Case {
        char const* relative;
        std::optional<FileFailure> failure; // nothing: it opens
    };
    // out/project ends at the project itself and is still refused: the link on the way decides,
    // not where it leads. In src/../.. the first .. returns to the project and the second leaves
    // it.
    for (auto const& [relative, failure] : std::initializer_list<Case> {
             { "src", {} },
             { "./src/", {} },
             { "", {} },
             { "out", FileFailure::Link },
             { "out/project", FileFailure::Link },
             { "src/main.c", FileFailure::NotFolder },
             { "missing", FileFailure::NotFound },
             { "src/../..", FileFailure::Outside },
             { "/etc", FileFailure::Outside },
         }) {
        auto opened = root.open_folder(relative);
        if (!failure) {
            EXPECT_TRUE(opened) << relative << ": " << opened.error().text;
            continue;
        }
        ASSERT_FALSE(opened) << relative;
        EXPECT_EQ(opened.error().failure, *failure) << relative << ": " << opened.error().text;
    }
}

TEST(Folder, MakesMissingFoldersButNeverThroughALink)
{
    Fixture fixture;
    auto root = fixture.open();
    ASSERT_TRUE(root.open_folder("a/b/c", CreateMissing::Yes));
    EXPECT_TRUE(fs::is_directory(fixture.root / "a" / "b" / "c"));

    auto through = root.open_folder("out/made", CreateMissing::Yes);
    ASSERT_FALSE(through);
    EXPECT_EQ(through.error().failure, FileFailure::Link);
    // out points at the temporary folder, so a folder made through the link would be found here.
    EXPECT_FALSE(fs::exists(fixture.temp.path() / "made"));
}

TEST(Folder, RefusesAnotherFileSystemWhereAsked)
{
    auto top = Folder::open("/").value();
    // On Linux /proc is a mounted file system of its own, so the first step from / already
    // crosses; the error names that step, /proc, and not the whole path.
    auto crossed = top.open_folder("proc/self", CreateMissing::No, Crossing::Refused);
    ASSERT_FALSE(crossed);
    EXPECT_EQ(crossed.error().failure, FileFailure::OtherDevice);
    EXPECT_EQ(crossed.error().path, "/proc");
    EXPECT_TRUE(top.open_folder("proc", CreateMissing::No, Crossing::Allowed));
}

TEST(Folder, ReadsOnlyRegularFilesWithinTheLimit)
{
    Fixture fixture;
    auto root = fixture.open();
    EXPECT_EQ(root.read_file("src/main.c", 100).value(), "int main;\n");
    // The text is 10 bytes, so a limit of 10 still admits it, while 9, below, is too small.
    EXPECT_EQ(root.read_file("src/main.c", 10).value(), "int main;\n");
    struct Case {
        char const* relative;
        std::uint64_t limit;
        FileFailure failure;
    };
    for (auto const& [relative, limit, failure] : std::initializer_list<Case> {
             { "src/main.c", 9, FileFailure::TooLarge },
             { "src/key", 100, FileFailure::Link },
             { "out/secret.txt", 100, FileFailure::Link },
             { "pipe", 100, FileFailure::NotFile }, // refused without waiting for a writer
             { "src", 100, FileFailure::NotFile },
             { "gone.txt", 100, FileFailure::NotFound },
             { "../secret.txt", 100, FileFailure::Outside },
         }) {
        auto read = root.read_file(relative, limit);
        ASSERT_FALSE(read) << relative;
        EXPECT_EQ(read.error().failure, failure) << relative << ": " << read.error().text;
    }
}

TEST(Folder, StatusAndListingReportLinksAsLinks)
{
    Fixture fixture;
    auto root = fixture.open();
    EXPECT_EQ(root.status("src/key")->kind, EntryKind::Link);
    EXPECT_EQ(root.status("src/main.c")->size, 10u);
    EXPECT_EQ(root.status("")->kind, EntryKind::Folder);
    EXPECT_FALSE(root.status("out/secret.txt"));
    EXPECT_FALSE(root.status("nothing"));

    // A map makes the comparison independent of the order in which entries are listed.
    std::map<std::string, EntryKind> kinds;
    auto listed = root.list();
    ASSERT_TRUE(listed);
    for (auto const& entry : *listed)
        kinds[entry.name] = entry.kind;
    EXPECT_EQ(kinds, (std::map<std::string, EntryKind> { { "out", EntryKind::Link }, { "pipe", EntryKind::Other }, { "src", EntryKind::Folder } }));
    EXPECT_EQ(root.list_status().value().size(), 3u);
}

TEST(Folder, CreatesExclusivelyAndNeverThroughALink)
{
    Fixture fixture;
    auto root = fixture.open();
    ASSERT_TRUE(root.make_folder("made"));
    EXPECT_EQ(root.make_folder("made").error().failure, FileFailure::Exists);

    auto file = root.create_file("made/new.txt", 0600);
    ASSERT_TRUE(file);
    ASSERT_EQ(::write(file->get(), "x", 1), 1);
    EXPECT_EQ(root.create_file("made/new.txt").error().failure, FileFailure::Exists);
    // The one byte written is still there, so the refused second create did not truncate the file.
    EXPECT_EQ(content(fixture.root / "made" / "new.txt"), "x");

    // A link at the name is an existing entry: the file it points at is neither opened nor changed.
    EXPECT_EQ(root.create_file("src/key").error().failure, FileFailure::Exists);
    // Appending accepts an existing file, as the log in the next test shows, so here the link is
    // the reason and not the existing name.
    EXPECT_EQ(root.open_append("src/key").error().failure, FileFailure::Link);
    EXPECT_EQ(root.write_atomic("out/secret.txt", "stolen").error().failure, FileFailure::Link);
    EXPECT_EQ(content(fixture.secret), "token\n");
}

TEST(Folder, WritesAtomicallyAndAppends)
{
    Fixture fixture;
    auto root = fixture.open();
    ASSERT_TRUE(root.write_atomic("src/main.c", "new\n"));
    EXPECT_EQ(content(fixture.root / "src" / "main.c"), "new\n");
    ASSERT_TRUE(root.write_atomic("src/key", "replaced\n")); // the link itself is replaced
    EXPECT_EQ(content(fixture.secret), "token\n");
    EXPECT_FALSE(fs::is_symlink(fixture.root / "src" / "key"));

    // The first round creates the file and the second opens it anew, so its line must land after
    // the first one.
    for (char const* line : { "one\n", "two\n" }) {
        auto log = root.open_append("task.log");
        ASSERT_TRUE(log);
        ASSERT_EQ(::write(log->get(), line, 4), 4);
    }
    EXPECT_EQ(content(fixture.root / "task.log"), "one\ntwo\n");
}

TEST(Folder, RenamesAndExchanges)
{
    Fixture fixture;
    auto root = fixture.open();
    auto src = root.open_folder("src").value();
    put(fixture.root / "other.c", "other\n");

    // The refused rename leaves other.c in place, which the next line needs.
    EXPECT_EQ(root.rename("other.c", src, "main.c", Replace::No).error().failure, FileFailure::Exists);
    ASSERT_TRUE(root.rename("other.c", src, "main.c", Replace::Yes));
    EXPECT_EQ(content(fixture.root / "src" / "main.c"), "other\n");

    put(fixture.root / "b.txt", "b");
    // Before the swap src/main.c holds "other\n" and b.txt holds "b"; afterwards each name has the
    // other's content.
    ASSERT_TRUE(src.exchange("main.c", root, "b.txt"));
    EXPECT_EQ(content(fixture.root / "b.txt"), "other\n");
    EXPECT_EQ(content(fixture.root / "src" / "main.c"), "b");
    EXPECT_EQ(root.rename("gone", root, "x", Replace::No).error().failure, FileFailure::NotFound);
}

TEST(Folder, RemovesLinksAsLinksAndTreesWithoutLeavingThem)
{
    Fixture fixture;
    auto root = fixture.open();
    EXPECT_EQ(root.remove_file("src").error().failure, FileFailure::NotFile);
    ASSERT_TRUE(root.remove_file("src/key"));
    EXPECT_EQ(content(fixture.secret), "token\n");
    EXPECT_EQ(root.remove_file("src/key").error().failure, FileFailure::NotFound);

    // up points at the folder that holds the project and the secret, so a removal that followed it
    // would delete both.
    fs::create_directory_symlink(fixture.temp.path(), fixture.root / "src" / "up");
    EXPECT_FALSE(root.remove_folder("src"));
    ASSERT_TRUE(root.remove_tree("src"));
    EXPECT_FALSE(fs::exists(fixture.root / "src"));
    EXPECT_TRUE(root.remove_tree("src")); // already gone
    EXPECT_EQ(root.remove_tree("out/project").error().failure, FileFailure::Link);
    EXPECT_EQ(content(fixture.secret), "token\n");
    EXPECT_TRUE(fs::exists(fixture.root / "pipe"));
}

TEST(Folder, PathsChosenByTheProgram)
{
    Fixture fixture;
    auto state = fixture.temp.path() / "state" / "ostley";
    ASSERT_TRUE(make_folders(state));
    // The second call finds the folders in place and still succeeds, unlike make_folder, which
    // reports Exists.
    ASSERT_TRUE(make_folders(state));
    EXPECT_TRUE(is_folder(state));
    EXPECT_TRUE(is_file(fixture.root / "src" / "key")); // the user's own link is followed
    EXPECT_EQ(path_status(fixture.root / "src" / "key", Links::NoFollow)->kind, EntryKind::Link);
    // The link out is resolved back into the project; the comparison holds only if the temporary
    // folder's own path has no links in it.
    EXPECT_EQ(real_path(fixture.root / "out" / "project" / "src").value(), fixture.root / "src");

    ASSERT_TRUE(rename_path(fixture.secret, state / "moved"));
    // The value tells whether something was removed: a missing path is a success with false, not
    // an error.
    EXPECT_TRUE(remove_path(state / "moved").value());
    EXPECT_FALSE(remove_path(state / "moved").value());
    EXPECT_EQ(make_folders(fixture.root / "src" / "main.c" / "x").error().failure, FileFailure::NotFolder);
}
