/*
 * Checks how a workspace is searched for git repositories and how the links between them are
 * worked out. Real repositories are made with the git command line, then manifests, compose files
 * and environment examples are written into them. The tests look at the folders found, at the map
 * as JSON, and at a second scan that shares a cache with the first. Error texts are compared in
 * full.
 */
#include "analysis/workspace_map.h"
#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "json/reader.h"
#include "json/writer.h"

#include "analysis/tree_fixture.h"
#include "support/git_repo.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace ostley;
using namespace ostley::analysis;

namespace {

// Makes the folder a repository on branch main with one empty commit by Ada, whose name later
// tests expect as the last author. The git settings are isolated before the first git command
// runs.
void init_repo(std::filesystem::path const& folder)
{
    std::filesystem::create_directories(folder);
    ostley::testing::isolate_git_config();
    auto run = [&](std::vector<std::string> args) {
        // The folder and the arguments go through a shell in single quotes, so none of them may
        // contain a single quote.
        std::string command = "git -C '" + folder.string() + "'";
        for (auto const& arg : args)
            command += " '" + arg + "'";
        // The assertion returns from the lambda alone: after a failed command the next one still
        // runs, and so does the rest of the test.
        ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
    };
    run({ "init", "-q", "-b", "main" });
    // The identity is passed for this one command, so nothing has to be configured in the
    // repository, and --allow-empty makes a commit possible without any file.
    run({ "-c", "user.name=Ada", "-c", "user.email=ada@invalid", "commit", "-q", "--allow-empty", "-m", "start" });
}

// Keeps the map's own order, so comparing the result checks the order of the repositories as well.
std::vector<std::string> ids_of(json::Value const& map)
{
    std::vector<std::string> ids;
    for (auto const& repo : map.find("repos")->as_array())
        ids.push_back(repo.find("id")->as_string());
    return ids;
}

}

TEST(WorkspaceMap, FindsRepositoriesThreeLevelsDown)
{
    TempFolder root;
    init_repo(root.path());
    init_repo(root.path() / "apps/web");
    // Lies four levels down and inside a repository. libs/sub/nested below is inside one as well,
    // but at level three, and is found: the search doesn't stop at the first repository it meets.
    init_repo(root.path() / "apps/web/vendor/inner");
    init_repo(root.path() / "a/b/c");
    // One level too deep: a/b/c is at level three and is found, while this one is at four.
    init_repo(root.path() / "a/b/c/d");
    init_repo(root.path() / "node_modules/pkg");
    init_repo(root.path() / ".cache/x");
    init_repo(root.path() / "build");
    init_repo(root.path() / "libs/sub");
    init_repo(root.path() / "libs/sub/nested");
    // Following this link would report apps/web a second time under another path.
    fixture::make_link(root.path(), "linked", root.path() / "apps/web");
    auto found = find_repositories(root.path().string());
    std::vector<std::string> relative;
    // Compares path text without touching the disk; the root relative to itself comes out as ".".
    for (auto const& folder : found)
        relative.push_back(std::filesystem::path(folder).lexically_relative(root.path()).string());
    EXPECT_EQ(relative, (std::vector<std::string> { ".", "a/b/c", "apps/web", "libs/sub", "libs/sub/nested" }));

    TempFolder many;
    // Here .git is a file and not a folder, the form git uses for worktrees and submodules, and it
    // still marks a repository. Of the seventy, 60 are returned.
    for (int i = 0; i < 70; ++i)
        fixture::write_file(many.path(), fmt::format("r{:02}/.git", i), "gitdir: elsewhere\n");
    EXPECT_EQ(find_repositories(many.path().string()).size(), 60u);
}

TEST(WorkspaceMap, LinksOfEachKindThroughTheCommand)
{
    TempFolder root;
    auto workspace = root.path() / "workspace";
    init_repo(workspace);
    // Gives three links: the workspace runs api and web, the two services built from its
    // subfolders, and web depends on api.
    fixture::write_file(workspace, "docker-compose.yml", "services:\n  api:\n    build: ./api\n  web:\n    build: ./web\n    depends_on:\n      - api\n");
    init_repo(workspace / "api");
    // The version bound is cut off and the name is brought to a common spelling, so Shared_Lib
    // here, shared-lib in web and shared_lib in the gemspec all meet as "shared-lib".
    fixture::write_file(workspace / "api", "pyproject.toml", "[project]\nname = \"api-core\"\ndependencies = [\"Shared_Lib>=1\"]\n");
    fixture::write_file(workspace / "api", ".env.example", "APP_URL=http://localhost:8000/\n");
    fixture::write_file(workspace / "api", "main.py", "print(1)\n");
    init_repo(workspace / "web");
    fixture::write_file(workspace / "web", "package.json", R"({"name":"web","dependencies":{"api-core":"*","shared-lib":"1"}})");
    fixture::write_file(workspace / "web", ".env.example", "export VITE_API_URL=\"http://localhost:8000/v1?x=1\"\n");
    fixture::write_file(workspace / "web", "src/App.tsx", "a\nb\n");
    fixture::write_file(workspace / "web", "README.md", "# Web\n\nThe front end.\n");
    init_repo(workspace / "shared");
    fixture::write_file(workspace / "shared", "shared_lib.gemspec", "Gem::Specification.new do |s|\n  s.name = 'shared_lib'\nend\n");

    TableShell shell;
    ASSERT_TRUE(shell.state().manage(std::make_shared<WorkspaceScanCache>(), "analysis::WorkspaceScanCache"));
    // The detour through ".." has to be resolved, since the root is expected below as the plain
    // workspace path.
    auto reply = commands::run_now(shell, "scan_workspace_map", fmt::format(R"({{"cwd":"{}"}})", (root.path() / "workspace/../workspace").string()));
    ASSERT_TRUE(reply) << reply.error();
    // Parsed twice because the reply is a JSON string whose content is the JSON text of the map.
    auto map = json::parse(json::parse(*reply)->as_string()).value();
    EXPECT_EQ(map.find("root")->as_string(), workspace.string());
    EXPECT_EQ(ids_of(map), (std::vector<std::string> { ".", "api", "shared", "web" }));
    // Compared as one text, so the order counts too: package links, then compose, then api.
    EXPECT_EQ(json::write_compact(*map.find("links")), R"([)"
        R"({"directed":true,"from":"api","kind":"package","label":"shared-lib","to":"shared"},)"
        R"({"directed":true,"from":"web","kind":"package","label":"api-core","to":"api"},)"
        R"({"directed":true,"from":"web","kind":"package","label":"shared-lib","to":"shared"},)"
        R"({"directed":true,"from":"web","kind":"compose","label":"depends_on","to":"api"},)"
        R"({"directed":true,"from":".","kind":"compose","label":"runs api","to":"api"},)"
        R"({"directed":true,"from":".","kind":"compose","label":"runs web","to":"web"},)"
        R"({"directed":true,"from":"web","kind":"api","label":"http://localhost:8000","to":"api"}])");
    // Web is the fourth repository in the order checked above.
    auto const& web = map.find("repos")->as_array()[3];
    EXPECT_EQ(json::write_compact(*web.find("languages")), R"([{"files":1,"name":"TypeScript"}])");
    // Two lines, both from src/App.tsx; package.json and README.md add nothing to the count.
    EXPECT_EQ(web.find("loc")->as_u64(), 2u);
    EXPECT_EQ(web.find("branch")->as_string(), "main");
    EXPECT_EQ(web.find("last_commit")->find("author")->as_string(), "Ada");
    // The summary is the first text of the README after its heading.
    EXPECT_EQ(web.find("summary")->as_string(), "The front end.");
    EXPECT_EQ(json::write_compact(*web.find("packages")), R"(["web"])");
    // The reply keeps the record's own key order.
    EXPECT_TRUE(json::parse(*reply)->as_string().starts_with(R"({"root":)"));
}

TEST(WorkspaceMap, ASecondScanSeesWhatChanged)
{
    TempFolder root;
    init_repo(root.path() / "one");
    fixture::write_file(root.path() / "one", "a.py", "1\n2\n");
    fixture::write_file(root.path() / "one", "b.py", "1\n");
    WorkspaceScanCache cache;
    // Scans again on each call but hands over the same cache, so whatever the earlier scan stored
    // is there to be reused.
    auto loc = [&] {
        auto map = json::parse(*build_workspace_map(root.path().string(), &cache)).value();
        auto const& repo = map.find("repos")->as_array().at(0);
        return std::pair { repo.find("loc")->as_u64(), repo.find("last_commit")->find("author")->as_string() };
    };
    EXPECT_EQ(loc(), std::pair(std::uint64_t(3), std::string("Ada")));
    // Nothing has changed since the first scan, so the answer with a filled cache has to equal the
    // one with an empty cache.
    EXPECT_EQ(loc(), std::pair(std::uint64_t(3), std::string("Ada")));
    // Rewritten in place with the same size: the modification time tells.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fixture::write_file(root.path() / "one", "a.py", "1\n2\n3\n4\n");
    // A removed file has to leave the sum as well: a.py now has four lines, and a remembered count
    // for b.py would make it five.
    std::filesystem::remove(root.path() / "one/b.py");
    // The commit touches no file, so the new author can be seen only if the last commit is read
    // again.
    ASSERT_EQ(std::system(fmt::format("git -C '{}' -c user.name=Grace -c user.email=g@invalid commit -q --allow-empty -m more", (root.path() / "one").string()).c_str()), 0);
    EXPECT_EQ(loc(), std::pair(std::uint64_t(4), std::string("Grace")));
}

TEST(WorkspaceMap, Errors)
{
    TempFolder root;
    fixture::write_file(root.path(), "file.txt");
    auto file = build_workspace_map((root.path() / "file.txt").string());
    ASSERT_FALSE(file);
    // A path that exists but isn't a folder gets its own wording, while a missing one below gets
    // the system's error text with its number.
    EXPECT_EQ(file.error().message, (root.path() / "file.txt").string() + " is not a folder");
    auto missing = build_workspace_map((root.path() / "gone").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, (root.path() / "gone").string() + ": No such file or directory (os error 2)");
    // A folder without repositories is a valid result with empty lists, not an error.
    EXPECT_EQ(*build_workspace_map(root.path().string()), fmt::format(R"({{"root":"{}","repos":[],"links":[]}})", root.path().string()));
}
