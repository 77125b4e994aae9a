/*
 * Checks which source files a walk of a project tree returns, and that the rest are left out
 * without being followed or waited for. Each tree is built in a temporary folder, the ignore rules
 * are read from its root, and the resulting guard is handed to the walk. The tests then compare
 * the paths found, the total size and the count of unreadable files. The limits on depth, number
 * of files and bytes are each probed at their edge.
 */
#include "analysis/languages.h"
#include "analysis/source_walk.h"

#include "analysis/tree_fixture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

using namespace ostley;
using namespace ostley::analysis;

namespace {

// Reading the ignore rules has to succeed even for a root without a .nestrelignore, which is the
// case in most of these trees.
SourceWalk walk(TempFolder const& root)
{
    auto guard = read_nestrelignore(root.path().string());
    EXPECT_TRUE(guard);
    return walk_source_files(*guard);
}

// Sorted, so that the expectations don't depend on the order in which the walk meets the files.
std::vector<std::string> paths_of(SourceWalk const& walk)
{
    std::vector<std::string> paths;
    for (auto const& file : walk.files)
        paths.push_back(file.path);
    std::ranges::sort(paths);
    return paths;
}

}

TEST(SourceWalk, LanguageTable)
{
    struct Case {
        char const* name;
        char const* word; // nullptr: none
    };
    // The extension is compared case by case, so "main.PY" has no language. A name that is nothing
    // but an extension, ".py", still counts, while "py" without a dot doesn't.
    Case const cases[] = {
        { "a.py", "python" }, { ".py", "python" }, { "main.PY", nullptr }, { "a.ts", "typescript" }, { "a.mts", "typescript" },
        { "a.cts", "typescript" }, { "a.tsx", "tsx" }, { "a.js", "javascript" }, { "a.jsx", "javascript" }, { "a.mjs", "javascript" },
        { "a.cjs", "javascript" }, { "a.php", "php" }, { "a.phtml", "php" }, { "a.rb", "ruby" }, { "Rakefile.rake", "ruby" },
        { "x.gemspec", "ruby" }, { "src/app/main.py", "python" }, { "py", nullptr }, { "a.rs", nullptr },
    };
    for (auto const& c : cases) {
        auto word = language_of_extension(c.name);
        if (c.word) {
            EXPECT_EQ(word.value_or("<none>"), c.word) << c.name;
        } else {
            EXPECT_FALSE(word) << c.name;
        }
    }
}

TEST(SourceWalk, FindsSourcesAndSkipsWhatItMust)
{
    TempFolder root;
    fixture::write_file(root.path(), ".eslintrc.js", "module.exports = {}");
    fixture::write_file(root.path(), ".github/workflows/x.js", "hidden folder");
    fixture::write_file(root.path(), "Build/app.py", "print(1)");
    // Skipped folder names match in exact case: this one is walked and node_modules is not. Having
    // both side by side needs a case-sensitive file system.
    fixture::write_file(root.path(), "Node_Modules/m.js", "1");
    fixture::write_file(root.path(), "node_modules/m.js", "1");
    fixture::write_file(root.path(), "main.PY", "1");
    // The byte 0xE9 opens a multi-byte UTF-8 sequence that is never completed, so the content
    // isn't valid UTF-8.
    fixture::write_file(root.path(), "latin.py", "caf\xe9");
    // One file that is larger than the 8,000,000 bytes a whole walk may gather. It is left out and
    // the smaller files are still found.
    fixture::write_file(root.path(), "huge.js", std::string(9'000'000, ';'));
    TempFolder other;
    fixture::write_file(other.path(), "lib.py", "outside");
    fixture::make_link(root.path(), "linked", other.path());
    fixture::make_link(root.path(), "linked.py", other.path() / "lib.py");
    fixture::make_fifo(root.path(), "pipe.py"); // must not hang the walk

    auto found = walk(root);
    EXPECT_EQ(paths_of(found), (std::vector<std::string> { ".eslintrc.js", "Build/app.py", "Node_Modules/m.js" }));
    EXPECT_EQ(found.unreadable, 1u);
    // The total covers the returned files alone: 19 + 8 + 1 = 28 bytes.
    EXPECT_EQ(found.total, std::string("module.exports = {}print(1)1").size());
}

TEST(SourceWalk, DenyListAndIgnoreRulesComeBeforeAnyRead)
{
    TempFolder root;
    fixture::write_file(root.path(), ".nestrelignore", "generated/\n*.secret.py\n");
    fixture::write_file(root.path(), "app.py", "ok");
    fixture::write_file(root.path(), "generated/big.py", "never read");
    fixture::write_file(root.path(), "keys.secret.py", "never read");
    // No rule in the .nestrelignore above matches this file or id_rsa.py, so it is the built-in
    // deny list that keeps them out.
    fixture::write_file(root.path(), ".env.js", "never read");
    fixture::write_file(root.path(), "id_rsa.py", "never read");
    fixture::write_file(root.path(), "config/credentials.json.js", "kept: not the exact name");
    // Opening a FIFO for reading waits for a writer, so a walk that read from the ignored folder
    // could hang here.
    fixture::make_fifo(root.path(), "generated/pipe.py");
    auto found = walk(root);
    EXPECT_EQ(paths_of(found), (std::vector<std::string> { "app.py", "config/credentials.json.js" }));
    // Files left out by a rule are not counted as unreadable.
    EXPECT_EQ(found.unreadable, 0u);
}

TEST(SourceWalk, DepthCountAndSizeLimits)
{
    TempFolder deep;
    std::string folder;
    // Writes fifteen files, one in the root and one in each nested folder down to depth 14. Those
    // at depths 13 and 14 lie beyond the limit.
    for (int depth = 0; depth <= 14; ++depth) {
        fixture::write_file(deep.path(), folder + "f.py", "1");
        folder += "d" + std::to_string(depth) + "/";
    }
    EXPECT_EQ(walk(deep).files.size(), 13u); // the root and depths 1 to 12

    TempFolder many;
    // One file more than the limit of 5000. With one byte in each file, the total shows that the
    // extra one isn't weighed either.
    for (int i = 0; i < 5001; ++i)
        fixture::write_file(many.path(), "f" + std::to_string(i) + ".py", "1");
    auto counted = walk(many);
    EXPECT_EQ(counted.files.size(), 5000u);
    EXPECT_EQ(counted.total, 5000u);

    TempFolder exact;
    // Exactly 8,000,000 bytes still fits, so the limit is inclusive.
    fixture::write_file(exact.path(), "full.py", std::string(8'000'000, 'a'));
    EXPECT_EQ(walk(exact).total, 8'000'000u);

    // A generated file of 2 GB (sparse, so the test writes nothing) is weighed by its size, not read.
    TempFolder generated;
    fixture::write_file(generated.path(), "bundle.js", "");
    // The LL suffix matters: 2 << 30 is 2,147,483,648, one more than a 32-bit int can hold.
    ASSERT_EQ(::truncate((generated.path() / "bundle.js").c_str(), 2LL << 30), 0);
    fixture::write_file(generated.path(), "app.js", "1");
    auto light = walk(generated);
    EXPECT_EQ(paths_of(light), (std::vector<std::string> { "app.js" }));
    // A file passed over for its size is not counted as unreadable, and it uses up none of the
    // room that app.js needs.
    EXPECT_EQ(light.unreadable, 0u);
}
