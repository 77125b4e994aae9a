/*
 * Runs the manifest scan and the git head queries on throwaway folders and repositories. The scan
 * tests build a tree, load its ignore rules into a guard and look at which paths come back and
 * whether text came with them. The snapshot test adds the head commit, which is given while the
 * working tree has no changes. The last test sends arch_head through the dispatcher and compares
 * whole JSON replies.
 */
#include "analysis/manifest_scan.h"
#include "commands/dispatcher.h"
#include "support/app_shell.h"

#include "analysis/tree_fixture.h"
#include "support/git_repo.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::analysis;

namespace {

// Marks a path with " *" when the scan also delivered its text, so one list shows both what was
// found and what was read. The guard is dereferenced without a check, so the root must be a folder
// that read_nestrelignore accepts.
std::vector<std::string> scanned(TempFolder const& root)
{
    std::vector<std::string> paths;
    for (auto const& file : scan_workspace_manifests(*read_nestrelignore(root.path().string())))
        paths.push_back(file.path + (file.text.empty() ? "" : " *"));
    return paths;
}

}

TEST(ManifestScan, CollectsManifestsAndConfigurationButNoSecrets)
{
    TempFolder root;
    fixture::write_file(root.path(), ".env.production", "X=1");
    fixture::write_file(root.path(), "server.key", "k");
    fixture::write_file(root.path(), "api_tokens.json", "{}");
    fixture::write_file(root.path(), "tokenizer.json", "{}");
    fixture::write_file(root.path(), ".github/workflows/ci.yml", "on: push");
    // Left out of the result, while config/app.json is in it: here the folder named config makes
    // the difference.
    fixture::write_file(root.path(), "src/config.json", "{}");
    fixture::write_file(root.path(), "config/app.json", "{}");
    fixture::write_file(root.path(), "node_modules/x/package.json", R"({"name":"x"})");
    fixture::write_file(root.path(), "packages/web/package.json", R"({"name":"web"})");
    fixture::write_file(root.path(), "settings.toml", "a = 1");
    // A manifest that is too large, or not valid UTF-8 like the next one, disappears from the
    // result; it is not listed without its text.
    fixture::write_file(root.path(), "big/package.json", std::string(2'000'001, ' '));
    fixture::write_file(root.path(), "latin/package.json", "{\"name\":\"caf\xe9\"}");
    fixture::write_file(root.path(), "private/package.json", R"({"name":"p"})");
    fixture::write_file(root.path(), ".nestrelignore", "private/\n");
    // If the link were followed, the web manifest would come back a second time as
    // linked/web/package.json.
    fixture::make_link(root.path(), "linked", root.path() / "packages");
    EXPECT_EQ(scanned(root), (std::vector<std::string> { ".github/workflows/ci.yml", "config/app.json", "packages/web/package.json *", "settings.toml" }));
}

TEST(ManifestScan, StopsAtThreeHundred)
{
    TempFolder root;
    // The zero padding makes text order equal to number order, so the 300 paths kept out of 400
    // end at p299.
    for (int i = 0; i < 400; ++i)
        fixture::write_file(root.path(), fmt::format("p{:03}/package.json", i), "{}");
    auto paths = scanned(root);
    ASSERT_EQ(paths.size(), 300u);
    EXPECT_EQ(paths.back(), "p299/package.json *");
}

TEST(ManifestScan, SnapshotBudgetAndCleanHead)
{
    ostley::testing::GitRepo repo;
    repo.write("package.json", R"({"name":"demo"})");
    repo.commit_all("manifest");
    auto guard = *read_nestrelignore(repo.text());
    auto clean = manifest_snapshot(guard);
    ASSERT_EQ(clean.files.size(), 1u);
    // The fallback "-" turns a missing head into a plain mismatch instead of an exception.
    EXPECT_EQ(clean.head.value_or("-"), repo.git_ok({ "rev-parse", "HEAD" }));
    // An untracked file is enough to withhold the head, since the files then no longer match the
    // commit.
    repo.write("untracked.txt", "x");
    EXPECT_FALSE(manifest_snapshot(guard).head);

    TempFolder plain;
    fixture::write_file(plain.path(), "package.json", "{}");
    EXPECT_FALSE(manifest_snapshot(*read_nestrelignore(plain.path().string())).head);
}

TEST(ArchHead, HeadAndChangedFiles)
{
    ostley::testing::GitRepo repo;
    auto head = repo.git_ok({ "rev-parse", "HEAD" });
    // Each call gets a fresh shell. The path and the hash go into the JSON unescaped, so neither
    // may hold a quote or a backslash.
    auto answer = [&](std::string const& since) {
        AppShell shell;
        auto reply = commands::run_now(shell, "arch_head", fmt::format(R"({{"cwd":"{}","since":"{}"}})", repo.text(), since));
        EXPECT_TRUE(reply);
        return reply.value_or("");
    };
    // A null means that no comparison was made; an empty list, as for the current head below,
    // means that nothing changed.
    EXPECT_EQ(answer(""), fmt::format(R"({{"head":"{}","changed":null}})", head));
    std::string upper = head;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The same hash in upper case is not accepted as a starting point.
    EXPECT_EQ(answer(upper), fmt::format(R"({{"head":"{}","changed":null}})", head));
    EXPECT_EQ(answer(head), fmt::format(R"({{"head":"{}","changed":[]}})", head));
    EXPECT_EQ(answer("abcdef1"), fmt::format(R"({{"head":"{}","changed":null}})", head));
    repo.write("README.md", "changed");
    repo.write("café/naïve.md", "new");
    repo.git_ok({ "add", "café/naïve.md" });
    // By default git prints non-ASCII paths quoted and escaped; the reply must carry the plain
    // UTF-8 name.
    EXPECT_EQ(answer(head), fmt::format(R"({{"head":"{}","changed":["README.md","café/naïve.md"]}})", head));

    TempFolder plain;
    EXPECT_EQ(git_head_and_changes(plain.path().string(), head).head, std::nullopt);
    EXPECT_TRUE(is_markdown_file("NOTES.MD"));
    EXPECT_TRUE(is_markdown_file("guide.AdOc"));
    EXPECT_FALSE(is_markdown_file("notes.md.bak"));
    EXPECT_FALSE(is_markdown_file("md"));
}
