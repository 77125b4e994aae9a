/*
 * Checks which files are offered as the results of a task, and in what order. Each test builds a
 * folder or a git repository, fixes file times where order matters, and passes
 * list_task_artifact_files a root and two lists of touched paths. Touched files come first and are
 * marked authored; files found by walking the folder follow, newest first. Other tests cover
 * unchanged template files, paths in a task copy that has been merged, and the JSON command that
 * wraps the listing.
 */
#include "analysis/artifact_list.h"
#include "analysis/scaffold.h"
#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "json/reader.h"

#include "analysis/tree_fixture.h"
#include "support/git_repo.h"
#include "support/merged_copy.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fcntl.h>

using namespace ostley;
using namespace ostley::analysis;
namespace fs = std::filesystem;

namespace {

// A larger number makes the file newer, not older: it is added to a fixed base time. Files created
// without this call carry the current time, which is later than all the times set here.
void set_age(fs::path const& path, int seconds)
{
    timespec times[2] = { { 1'700'000'000 + seconds, 0 }, { 1'700'000'000 + seconds, 0 } };
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// "name:a" for an authored file, "name:s" for a stock one, "name" else.
std::vector<std::string> names(std::vector<TaskArtifact> const& list)
{
    // Flattens each item to one string so that order, authored and stock are checked in a single
    // comparison.
    std::vector<std::string> out;
    for (auto const& item : list)
        out.push_back(item.name + (item.authored ? ":a" : "") + (item.stock ? ":s" : ""));
    return out;
}

}

TEST(TaskArtifacts, TouchedFilesFirstThenNewest)
{
    TempFolder work;
    auto root = work.path();
    fixture::write_file(root, "old.md");
    fixture::write_file(root, "new.png");
    fixture::write_file(root, "src/app.ts");
    fixture::write_file(root, "Makefile");
    fixture::write_file(root, "package-lock.json", "{}");
    fixture::write_file(root, "yarn.lock");
    fixture::write_file(root, "node_modules/pkg/readme.md");
    fixture::write_file(root, "node_modules/pkg/made.html");
    fixture::write_file(root, ".cache/x.md");
    fixture::write_file(root, "out/x.md");
    // Skipped folder names are matched by case: "out" is left out of the listing while "Out" is
    // walked.
    fixture::write_file(root, "Out/kept.md");
    fixture::write_file(root, "env/pyvenv.cfg");
    fixture::write_file(root, "env/lib/site.md");
    set_age(root / "old.md", 10);
    set_age(root / "new.png", 30);
    set_age(root / "Out/kept.md", 20);
    set_age(root / "src/app.ts", 5);
    set_age(root / "package-lock.json", 1);

    // Sorted by the times set above: 30, 20, 10, 5. The Makefile and both lock files are absent,
    // as is everything under node_modules, .cache, out and env.
    EXPECT_EQ(names(list_task_artifact_files(root.string(), {}, {})),
        (std::vector<std::string> { "new.png", "kept.md", "old.md", "app.ts" }));

    // Touched twice, once by the page and once by the live task; a touched file in a skipped folder;
    // a touched file that cannot be previewed is never listed.
    auto listed = list_task_artifact_files(root.string(), { "src/app.ts", (root / "node_modules/pkg/made.html").string(), "Makefile", "package-lock.json" },
        { (root / "src/app.ts").string() });
    // Being touched outranks age: app.ts at 5 precedes new.png at 30. Within the touched group
    // newest still wins, and made.html leads because its time was never set. app.ts appears once
    // although it was given both as a relative and as an absolute path. Touching package-lock.json
    // is enough to list it.
    EXPECT_EQ(names(listed), (std::vector<std::string> { "made.html:a", "app.ts:a", "package-lock.json:a", "new.png", "kept.md", "old.md" }));
    EXPECT_EQ(listed[1].path, (root / "src/app.ts").string());
    EXPECT_EQ(listed[1].kind, "code");
    // Milliseconds: the base of 1,700,000,000 seconds plus 5, times 1000.
    EXPECT_EQ(listed[1].mtime_ms, 1'700'000'005'000u);

    EXPECT_TRUE(list_task_artifact_files((root / "Out").string(), {}, {}).size() == 1);
    TempFolder empty;
    EXPECT_TRUE(list_task_artifact_files(empty.path().string(), {}, {}).empty());
}

TEST(TaskArtifacts, AtMostTwoHundredAuthoredFirst)
{
    TempFolder work;
    auto root = work.path();
    std::vector<std::string> touched;
    for (int i = 0; i < 250; ++i) {
        // The number in the name is also the age, so f249.md is the newest and f000.md the oldest.
        auto name = fmt::format("f{:03}.md", i);
        fixture::write_file(root, name);
        set_age(root / name, i);
    }
    // The oldest file would miss the cut on age alone; being touched gives it the first place.
    touched.push_back("f000.md");
    auto listed = list_task_artifact_files(root.string(), touched, {});
    ASSERT_EQ(listed.size(), 200u);
    EXPECT_EQ(listed[0].name, "f000.md");
    EXPECT_TRUE(listed[0].authored);
    EXPECT_EQ(listed[1].name, "f249.md");
    // One place goes to f000.md, and the other 199 run from f249.md down to f051.md (249 - 51 + 1
    // = 199).
    EXPECT_EQ(listed[199].name, "f051.md");
}

TEST(TaskArtifacts, StockFilesAndMergedCopies)
{
    ostley::testing::GitRepo repo;
    // The indexes rely on the order of scaffold_files: entry 0 must be the text that goes with
    // claude.md and entry 7 the one for docs/ADRs/README.md. Reordering that list breaks these
    // checks.
    repo.write("public/claude.md", std::string(scaffold_files()[0].content));
    repo.write("AGENTS.md", std::string(scaffold_files()[0].content) + " ");
    repo.write("docs/ADRs/README.md", std::string(scaffold_files()[7].content));
    EXPECT_TRUE(is_stock_file((repo.path() / "public/claude.md").string()));
    EXPECT_TRUE(is_stock_file((repo.path() / "docs/ADRs/README.md").string())); // name compared in lower case
    EXPECT_FALSE(is_stock_file((repo.path() / "AGENTS.md").string())); // one byte changed
    repo.write("readme.md", std::string(70'000, 'x'));
    EXPECT_FALSE(is_stock_file((repo.path() / "readme.md").string()));
    // A file that does not exist is simply not stock; there is no error to handle.
    EXPECT_FALSE(is_stock_file((repo.path() / "missing/claude.md").string()));

    // A file the task wrote in its safe copy, found again in the project once the copy was merged.
    ostley::testing::merge_task_copy(repo, [&] { repo.write("src/app.ts", "x"); });
    auto gone = repo.path() / ".nestrel/worktrees/abc";
    // x.md is never written, so the second path, with its "..", leads to no file.
    auto listed = list_task_artifact_files(repo.text(), { (gone / "src/app.ts").string(), (gone / "src/../x.md").string() }, {});
    auto found = names(listed);
    // Only the first place and membership are checked, since the repository can hold other
    // listable files. A stock file is marked but still listed, and the altered AGENTS.md carries
    // neither mark.
    EXPECT_EQ(found.front(), "app.ts:a");
    EXPECT_NE(std::ranges::find(found, "claude.md:s"), found.end());
    EXPECT_NE(std::ranges::find(found, "AGENTS.md"), found.end());

    // The merged copy's own folder lists the project's files.
    auto from_copy = list_task_artifact_files(gone.string(), { "src/app.ts" }, {});
    EXPECT_EQ(names(from_copy).front(), "app.ts:a");

    // A copy that was not merged gives nothing from the touched list.
    auto unmerged = list_task_artifact_files(repo.text(), { (repo.path() / ".nestrel/worktrees/zzz/src/app.ts").string() }, {});
    // Counts authored items rather than expecting an empty list, because the walk of the project
    // still finds its own files.
    EXPECT_EQ(std::ranges::count_if(unmerged, [](TaskArtifact const& item) { return item.authored; }), 0);
}

TEST(TaskArtifacts, ThroughTheDispatcher)
{
    TempFolder work;
    fixture::write_file(work.path(), "a.md");
    set_age(work.path() / "a.md", 0);
    AppShell shell;
    // A task id that matches no running task is accepted and adds nothing. The doubled braces are
    // literal braces to fmt.
    auto answer = commands::run_now(shell, "list_task_artifacts",
        fmt::format(R"({{"cwd":"{}","touched":["a.md"],"taskId":"not-running"}})", work.path().string()));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer,
        fmt::format(R"([{{"path":"{}","name":"a.md","kind":"markdown","mtime_ms":1700000000000,"authored":true,"stock":false}}])",
            (work.path() / "a.md").string()));
    // Both touched and taskId may be left out of the request.
    EXPECT_TRUE(commands::run_now(shell, "list_task_artifacts", fmt::format(R"({{"cwd":"{}"}})", work.path().string())));
}
