// The file-reading rules of web previews: URLs, workspaces, package managers and front-end detection.

#include "preview/http_url.h"
#include "preview/package_manager.h"
#include "preview/static_server.h"
#include "preview/web_detect.h"
#include "preview/web_workspace.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace ostley;
using namespace ostley::preview;
namespace fs = std::filesystem;

namespace {

void write_file(fs::path const& path, std::string_view text)
{
    // Opening a stream does not create folders, so the parents come first. The unnamed stream
    // closes at the end of its statement, so the text is on disk before the caller goes on.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A folder holding an executable of that name, for a search path.
std::string tool_folder(fs::path const& root, std::vector<std::string> const& names)
{
    fs::path bin = root / "bin";
    fs::create_directories(bin);
    for (auto const& name : names) {
        write_file(bin / name, "#!/bin/sh\n");
        // A file made by a stream has no execute permission, and a search for programs passes over
        // files that lack it.
        fs::permissions(bin / name, fs::perms::owner_all);
    }
    return bin.string();
}

}

TEST(HttpUrl, HostAndPort)
{
    struct Case {
        std::string_view url;
        std::optional<HostPort> expected;
    };
    // A port that cannot be used falls back to the scheme's own: abc under https gives 443, and
    // 70000, above the highest port 65535, gives 80 under http. A plus sign before the digits is
    // accepted. An IPv6 host loses its brackets. Another scheme, an empty host, an unclosed
    // bracket or no scheme at all gives nothing.
    Case const cases[] = {
        { "http://localhost:5173/", HostPort { "localhost", 5173 } },
        { "http://localhost/", HostPort { "localhost", 80 } },
        { "https://localhost:abc/", HostPort { "localhost", 443 } },
        { "http://127.0.0.1:+3000", HostPort { "127.0.0.1", 3000 } },
        { "http://localhost:70000/", HostPort { "localhost", 80 } },
        { "http://[::1]:5173/", HostPort { "::1", 5173 } },
        { "http://[::1]/x", HostPort { "::1", 80 } },
        { "ftp://localhost/", std::nullopt },
        { "http://:8080/", std::nullopt },
        { "http://[::1/", std::nullopt },
        { "localhost:5173", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(parse_http_url(c.url), c.expected) << c.url;
}

TEST(WebWorkspace, GlobsFromBothFiles)
{
    TempFolder temp;
    auto const& root = temp.path();
    // Workspaces may be an object, of which only the packages list is read, or a plain array as in
    // the next file. There the number 3 is skipped without losing the globs on either side of it.
    write_file(root / "a/package.json", R"({"workspaces":{"packages":["packages/*"],"nohoist":["x"]}})");
    EXPECT_EQ(package_json_workspaces((root / "a").string()), (std::vector<std::string> { "packages/*" }));
    write_file(root / "b/package.json", R"({"workspaces":["apps/*", 3, "libs/*"]})");
    EXPECT_EQ(package_json_workspaces((root / "b").string()), (std::vector<std::string> { "apps/*", "libs/*" }));

    // The list keeps going past a comment line, a comment after a value, both kinds of quotes and
    // an item with no indent, which YAML allows below a key. The next key, catalog, ends it, so
    // not/this is left out.
    write_file(root / "c/pnpm-workspace.yaml",
        "packages:\n  # the apps\n  - 'apps/*' # comment\n  - \"packages/*\"\n- top\ncatalog:\n  - not/this\n");
    EXPECT_EQ(pnpm_workspace_packages((root / "c").string()), (std::vector<std::string> { "apps/*", "packages/*", "top" }));
    write_file(root / "d/pnpm-workspace.yaml", "packages: [apps/*, 'tools/*']\n");
    EXPECT_EQ(pnpm_workspace_packages((root / "d").string()), (std::vector<std::string> { "apps/*", "tools/*" }));
}

TEST(WebWorkspace, GlobExpansionAndRanking)
{
    TempFolder temp;
    auto const& root = temp.path();
    for (auto const* package : { "apps/docs", "apps/web", "packages/ui", "packages/web" })
        write_file(root / package / "package.json", "{}");
    // The repeated glob must not list its packages twice. In the result the two packages named web
    // come ahead of docs and ui, and within each pair the order of the globs is kept.
    write_file(root / "package.json", R"({"workspaces":["apps/*","packages/*","apps/*"]})");
    auto packages = workspace_packages(root.string());
    std::vector<std::string> expected;
    for (auto const* package : { "apps/web", "packages/web", "apps/docs", "packages/ui" })
        expected.push_back((root / package).string());
    EXPECT_EQ(packages, expected);

    // An exclusion, a step to the parent, a path through node_modules, a backslash and an absolute
    // path each expand to an empty list, not to an error.
    for (auto const* glob : { "!apps/legacy", "../shared", "packages/node_modules/x", "packages\\web", "/abs" })
        EXPECT_TRUE(expand_workspace_glob(root.string(), glob).empty()) << glob;
    EXPECT_EQ(expand_workspace_glob(root.string(), "./apps/*"), expand_workspace_glob(root.string(), "apps/*"));

    EXPECT_TRUE(name_matches_glob("web-app", "*-app"));
    EXPECT_FALSE(name_matches_glob("app-web", "*-app"));
    // The star may stand for several characters or for none, so pack*s matches both packages and
    // packs. The text before and after it may not overlap: pack*ks needs two letters k, and packs
    // has just one.
    EXPECT_TRUE(name_matches_glob("packages", "pack*s"));
    EXPECT_TRUE(name_matches_glob("packs", "pack*s"));
    EXPECT_FALSE(name_matches_glob("packs", "pack*ks"));
}

TEST(WebWorkspace, RootIsAtMostThreeLevelsUp)
{
    TempFolder temp;
    auto const& root = temp.path();
    write_file(root / "pnpm-workspace.yaml", "packages: []\n");
    fs::create_directories(root / "a/b/c/d");
    // From a/b/c the workspace file is three folders up and is found. From a/b/c/d it is four up,
    // so the search has ended before it gets there. The empty packages list does not stop the
    // folder from being a root.
    EXPECT_EQ(workspace_root((root / "a/b/c").string()), root.string());
    EXPECT_EQ(workspace_root((root / "a/b/c/d").string()), std::nullopt);
}

TEST(PackageManager, LockFilesThenDeclaredThenWorkspace)
{
    TempFolder temp;
    auto const& root = temp.path();
    // With two lock files in one folder, a fixed order decides and pnpm comes before npm.
    write_file(root / "both/pnpm-lock.yaml", "");
    write_file(root / "both/package-lock.json", "");
    EXPECT_EQ(detect_package_manager((root / "both").string()), "pnpm");
    write_file(root / "yarn/yarn.lock", "");
    // A lock file outweighs the packageManager field: the yarn lock wins over the declared pnpm.
    write_file(root / "yarn/package.json", R"({"packageManager":"pnpm@9"})");
    EXPECT_EQ(detect_package_manager((root / "yarn").string()), "yarn");
    write_file(root / "declared/package.json", R"({"packageManager":"pnpm@9"})");
    EXPECT_EQ(detect_package_manager((root / "declared").string()), "pnpm");
    // The name is what stands before the @, and an empty version after it does no harm. A name
    // that is not a known package manager gives nothing.
    write_file(root / "bare/package.json", R"({"packageManager":"npm@"})");
    EXPECT_EQ(lockfile_package_manager((root / "bare").string()), "npm");
    write_file(root / "unknown/package.json", R"({"packageManager":"corepack"})");
    EXPECT_EQ(lockfile_package_manager((root / "unknown").string()), std::nullopt);

    // The web package has neither a lock file nor a declaration, so the answer comes from the
    // workspace root above it. In alone there is no workspace root to ask, and npm is the default.
    write_file(root / "mono/yarn.lock", "");
    write_file(root / "mono/package.json", R"({"workspaces":["apps/*"]})");
    write_file(root / "mono/apps/web/package.json", "{}");
    EXPECT_EQ(detect_package_manager((root / "mono/apps/web").string()), "yarn");
    write_file(root / "alone/apps/web/package.json", "{}");
    EXPECT_EQ(detect_package_manager((root / "alone/apps/web").string()), "npm");
}

TEST(PackageManager, DevCommandGetsAnInstallStepWhenDependenciesAreMissing)
{
    TempFolder temp;
    auto const& root = temp.path();
    // pnpm is left out of the folder so that the last check can ask for a tool this search path
    // lacks.
    std::string path = tool_folder(root, { "npm", "yarn", "npx" });
    write_file(root / "fresh/package.json", "{}");

    // The leading blanks of the command are dropped. The steps are joined with &&, so the dev
    // server starts only if the install succeeded.
    auto npm = prepare_dev_command((root / "fresh").string(), "  npm run dev", path);
    ASSERT_TRUE(npm) << npm.error().message;
    EXPECT_TRUE(npm->installs);
    EXPECT_EQ(npm->path, path);
    EXPECT_EQ(npm->command,
        "echo \"[ostley] node_modules is missing - installing dependencies with npm (first run only)...\" && "
        "npm install --no-audit --no-fund && npm run dev");
    auto yarn = prepare_dev_command((root / "fresh").string(), "yarn", path);
    EXPECT_EQ(yarn->command,
        "echo \"[ostley] node_modules is missing - installing dependencies with yarn (first run only)...\" && yarn install && yarn");

    struct Case {
        std::string folder;
        std::string command;
        std::string expected;
    };
    write_file(root / "installed/package.json", "{}");
    fs::create_directories(root / "installed/node_modules");
    write_file(root / "mono/package.json", R"({"workspaces":["apps/*"]})");
    fs::create_directories(root / "mono/node_modules");
    write_file(root / "mono/apps/web/package.json", "{}");
    fs::create_directories(root / "nopackage");
    // None of these gets an install step. The first three run in a folder without node_modules,
    // but their commands do not start with a package manager. The others have node_modules in the
    // folder itself, have it at the workspace root, which serves apps/web too, or have no
    // package.json and so nothing to install.
    Case const cases[] = {
        { "fresh", "npx vite", "npx vite" },
        { "fresh", "node server.js", "node server.js" },
        { "fresh", "python -m http.server", "python -m http.server" },
        { "installed", "npm start", "npm start" },
        { "mono/apps/web", "npm run dev", "npm run dev" },
        { "nopackage", "npm run dev", "npm run dev" },
    };
    for (auto const& c : cases) {
        auto prepared = prepare_dev_command((root / c.folder).string(), c.command, path);
        ASSERT_TRUE(prepared) << c.command;
        EXPECT_EQ(prepared->command, c.expected) << c.folder << ": " << c.command;
        // The flag has to agree with the command: it is true only where an install step was put in
        // front.
        EXPECT_FALSE(prepared->installs) << c.folder << ": " << c.command;
    }

    auto missing = prepare_dev_command((root / "fresh").string(), "pnpm dev", path);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.starts_with("Node.js not found: Ostley looked for node/npm on PATH=" + path + " ("))
        << missing.error().message;
    EXPECT_TRUE(missing.error().message.ends_with("Click \"Fix it\" to install Node.js (or run `brew install node`), then Run again."));
}

TEST(WebDetect, ChoosesTheFrontEndAndItsCommand)
{
    TempFolder temp;
    auto const& root = temp.path();
    auto detect = [&](std::string const& workspace) { return detect_web_app((root / workspace).string()); };

    // A monorepo whose root only runs turbo: its web package is chosen, with the root's lock file.
    write_file(root / "mono/package.json", R"({"workspaces":["apps/*"],"scripts":{"dev":"turbo run dev"}})");
    write_file(root / "mono/pnpm-lock.yaml", "");
    write_file(root / "mono/apps/web/package.json", R"({"scripts":{"dev":"vite --port 3001"},"devDependencies":{"vite":"5"}})");
    auto mono = detect("mono");
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->dir, (root / "mono/apps/web").string());
    EXPECT_EQ(mono->serve, "pnpm run dev");
    EXPECT_EQ(mono->url, "http://localhost:3001");
    // The same root with a dev script of its own is chosen itself.
    write_file(root / "mono/package.json", R"({"workspaces":["apps/*"],"scripts":{"dev":"vite"}})");
    EXPECT_EQ(detect("mono")->dir, (root / "mono").string());

    struct Case {
        std::string package_json;
        std::optional<std::string> url; // nothing: not a web front end
    };
    // The port is read from the script as -p 4000, --port=4321 or --port 3001. When it is out of
    // range, like 70000, or set through a PORT variable, the tool's default is used: 5173 for
    // Vite, 8080 for the Vue service. A React dependency makes an ordinary node script count,
    // unless the package also has a bin entry, even a null one, or depends on expo.
    Case const cases[] = {
        { R"({"scripts":{"dev":"next dev -p 4000"}})", "http://localhost:4000" },
        { R"({"scripts":{"dev":"astro dev --port=4321"}})", "http://localhost:4321" },
        { R"({"scripts":{"dev":"vite --port 70000"}})", "http://localhost:5173" },
        { R"({"scripts":{"dev":"cross-env PORT=4000 vite"},"dependencies":{"vite":"5"}})", "http://localhost:5173" },
        { R"({"scripts":{"dev":"vite"},"dependencies":{"next-themes":"1"}})", "http://localhost:3000" },
        { R"({"scripts":{"dev":"tsc -w","start":"vite build"},"dependencies":{"vite":"5"}})", std::nullopt },
        { R"({"scripts":{"dev":"vite build && vite preview"}})", "http://localhost:5173" },
        { R"({"scripts":{"dev":"node server.js"},"dependencies":{"react":"19"}})", "http://localhost:5173" },
        { R"({"scripts":{"dev":"node server.js"},"dependencies":{"react":"19"},"bin":null})", std::nullopt },
        { R"({"scripts":{"dev":"node server.js"},"dependencies":{"react":"19","expo":"1"}})", std::nullopt },
        { R"({"scripts":{"dev":"tsx watch a.ts"},"dependencies":{"react":"19"}})", std::nullopt },
        { R"({"scripts":{"serve":"vite"}})", std::nullopt },
        { R"({"scripts":{"serve":"vite"},"config":{"dev":1}})", "http://localhost:5173" },
        { R"({"scripts":{"dev":"vue-cli-service serve"}})", "http://localhost:8080" },
    };
    int n = 0;
    for (auto const& c : cases) {
        // Every case gets a folder of its own, so no package.json is seen by the detection of
        // another.
        std::string name = "case" + std::to_string(n++);
        write_file(root / name / "package.json", c.package_json);
        auto found = detect(name);
        EXPECT_EQ(found ? std::optional(found->url) : std::nullopt, c.url) << c.package_json;
    }
    write_file(root / "serveonly/package.json", R"({"scripts":{"serve":"vite"},"config":{"dev":1}})");
    EXPECT_EQ(detect("serveonly")->serve, "npm run dev");

    // Both frontend and web qualify: the fixed order picks frontend.
    write_file(root / "two/web/package.json", R"({"scripts":{"dev":"vite"}})");
    write_file(root / "two/frontend/package.json", R"({"scripts":{"dev":"vite"}})");
    EXPECT_EQ(detect("two")->dir, (root / "two/frontend").string());
}

TEST(WebDetect, OtherStacksOfTheWorkspaceItself)
{
    TempFolder temp;
    auto const& root = temp.path();
    // Rails needs both files. The next workspace has bin/rails without a Gemfile, so it is passed
    // over and manage.py selects the Django command on port 8000.
    write_file(root / "rails/bin/rails", "");
    write_file(root / "rails/Gemfile", "");
    auto rails = detect_web_app((root / "rails").string());
    ASSERT_TRUE(rails);
    EXPECT_EQ(rails->serve, "bin/rails server -b 127.0.0.1 -p 3000");
    EXPECT_EQ(rails->url, "http://127.0.0.1:3000");
    write_file(root / "railsish/bin/rails", "");
    write_file(root / "railsish/manage.py", "");
    EXPECT_EQ(detect_web_app((root / "railsish").string())->serve, "python3 manage.py runserver 127.0.0.1:8000");
    write_file(root / "static/index.html", "<p>hi</p>");
    fs::create_directories(root / "static/.venv/bin");
    // An empty file is enough: the interpreter of a virtual environment in the workspace is chosen
    // because it exists, and the command names it relative to the workspace.
    write_file(root / "static/.venv/bin/python", "");
    // HOME is redirected before detection because detecting a static site also writes the server
    // script below it. The reads that follow check that the file is there with the expected code.
    ScopedEnv home("HOME", (root / "home").string());
    auto fixed = detect_web_app((root / "static").string());
    auto server = root / "home/.nestrel/ostley/bin/static-server.py";
    EXPECT_EQ(fixed->serve, fmt::format(".venv/bin/python '{}' 8000 --bind 127.0.0.1", server.string()));
    std::ifstream written(server);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), static_server_code());
    EXPECT_EQ(fixed->url, "http://127.0.0.1:8000");
    // The index.html is still there, but a package.json that is no web front end now rules out the
    // static server. A folder that does not exist gives nothing as well.
    write_file(root / "static/package.json", R"({"name":"not-web"})");
    EXPECT_EQ(detect_web_app((root / "static").string()), std::nullopt);
    EXPECT_EQ(detect_web_app((root / "missing").string()), std::nullopt);
}

// The program writes the static server it runs into its own folder: privately, atomically, and never
// through a link someone planted there.
TEST(StaticServer, IsWrittenPrivatelyAndNeverThroughALink)
{
    TempFolder temp;
    ScopedEnv home("HOME", (temp.path() / "home").string());
    // This variable is cleared so that the script's place follows from HOME alone, which is what
    // the expected paths are built from.
    ScopedEnv nestrel_home("NESTREL_HOME", std::nullopt);
    auto bin = temp.path() / "home/.nestrel/ostley/bin";
    auto file = bin / "static-server.py";
    auto read = [](fs::path const& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The status is read without following links, so a link at the path would show its own mode
    // and not its target's. The mask keeps the nine permission bits for comparison with octal
    // values.
    auto mode = [](fs::path const& path) { return unsigned(fs::symlink_status(path).permissions()) & 0777u; };

    auto command = static_server_command("python3");
    ASSERT_TRUE(command) << command.error().message;
    EXPECT_EQ(*command, fmt::format("python3 '{}' 8000 --bind 127.0.0.1", file.string()));
    EXPECT_EQ(read(file), static_server_code());
    EXPECT_EQ(mode(file), 0600u);
    // The folder is private as well as the file: only its owner can list it or replace what is in
    // it.
    EXPECT_EQ(mode(bin), 0700u);

    // A link planted at the file is replaced; what it pointed at stays as it was.
    write_file(temp.path() / "planted.py", "print('planted')\n");
    // The real file has to go first, because a link cannot be created under a name that is taken.
    fs::remove(file);
    fs::create_symlink(temp.path() / "planted.py", file);
    ASSERT_TRUE(static_server_command("python3"));
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(read(file), static_server_code());
    EXPECT_EQ(read(temp.path() / "planted.py"), "print('planted')\n");

    // A copy others may write is written again, privately.
    fs::permissions(file, fs::perms(0666));
    ASSERT_TRUE(static_server_command("python3"));
    EXPECT_EQ(mode(file), 0600u);
    EXPECT_EQ(read(file), static_server_code());

    // A link planted at the folder is refused, and nothing is written where it points.
    fs::remove_all(bin);
    fs::create_directories(temp.path() / "elsewhere");
    fs::create_symlink(temp.path() / "elsewhere", bin);
    auto refused = static_server_command("python3");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(fs::is_empty(temp.path() / "elsewhere"));
    // The site has only an index.html, so the static server is its one choice. As the script
    // cannot be written, detection reports no web app instead of a command that would not run.
    EXPECT_EQ(detect_web_app([&] {
        write_file(temp.path() / "site/index.html", "<p>hi</p>");
        return (temp.path() / "site").string();
    }()), std::nullopt);
}
