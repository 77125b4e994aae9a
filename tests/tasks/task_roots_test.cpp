/*
 * Checks which folders count as known task roots: those of the stored projects, followed by the
 * root and workspace of each run in the registry. Projects are written to the store under a
 * temporary HOME, while runs are put straight into the runtime's registry, so no agent is started.
 * Real folders and a symlink are created first, because the expected paths depend on what resolves
 * on disk.
 */
#include "shell/projects_store.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "tasks/task_roots.h"
#include "tasks/task_runtime.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace ostley;

namespace {

namespace fs = std::filesystem;

shell::Project project(std::string id, std::string local_path, std::uint64_t updated)
{
    shell::Project p;
    p.id = std::move(id);
    p.name = p.id;
    p.local_path = std::move(local_path);
    p.updated = updated;
    return p;
}

}

TEST(TaskRoots, ProjectsThenTheRunsInProgressCanonicalWhereTheyResolve)
{
    TempFolder home;
    ScopedEnv home_env("HOME", home.path().string());
    tasks::TaskRuntime runtime;
    TempFolder places;
    fs::create_directories(places.path() / "web/.nestrel/worktrees/abc");
    fs::create_directories(places.path() / "api");
    fs::create_symlink(places.path() / "api", places.path() / "api-link");
    auto web = (places.path() / "web").string();

    // Asked before anything is stored, to show that the folders made above add nothing by
    // themselves.
    EXPECT_TRUE(tasks::known_task_roots(runtime).empty());
    // The link and its trailing slash must resolve to api. The next project has an empty path and
    // adds no root; the third names a folder that doesn't exist and keeps its path as written.
    ASSERT_TRUE(shell::write_project(project("p1", (places.path() / "api-link/").string(), 30)));
    ASSERT_TRUE(shell::write_project(project("p2", "", 20)));
    ASSERT_TRUE(shell::write_project(project("p3", (places.path() / "gone").string(), 10)));
    runtime.registry.insert({ "t1", "copy task", web, web + "/.nestrel/worktrees/abc", "nestrel/abc", "worktree", "manual" }, std::nullopt, 0);
    runtime.registry.insert({ "t2", "direct task", web + "/../web", web, "", "shared", "manual" }, std::nullopt, 0);

    // Repeats are kept: web comes once from t1's root and twice from t2, whose web/../web resolves
    // to web and whose workspace is web itself. The worktree path of t1 comes last.
    EXPECT_EQ(tasks::known_task_roots(runtime), (std::vector<std::string> {
                                             (places.path() / "api").string(),
                                             (places.path() / "gone").string(),
                                             web,
                                             web,
                                             web,
                                             web + "/.nestrel/worktrees/abc",
                                         }));
    // A run that ended contributes nothing.
    runtime.registry.remove("t1");
    runtime.registry.remove("t2");
    // The two left are the roots of p1 and p3.
    EXPECT_EQ(tasks::known_task_roots(runtime).size(), 2u);
}
