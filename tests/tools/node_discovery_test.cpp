/*
 * Checks the order in which node is looked for: the search path first, then the folders of version
 * managers, and the system folders at the end. Temporary folders hold small scripts that pass for
 * node, and an environment built by the test points the search at them; one test uses the default
 * probes on the real machine. The last tests cover the sorted folder listing and the choice of a
 * project's Python.
 */
#include "tools/node_discovery.h"

#include "fixtures.h"
#include "tools/search_path.h"

#include <filesystem>

using namespace ostley::tools;
using namespace ostley::tools::testing;

namespace {

constexpr std::string_view node_missing
    = "Node.js not found. Install Node.js 20+ from https://nodejs.org/en/download, then restart Vemra Ostley.";

TEST(NewestVersionName, Ordering)
{
    auto any = [](std::string_view) { return true; };
    // Parts compare as numbers, so 10 beats 9, and when one version is the start of another the
    // longer one wins. The first pair is tried both ways round to show that input order does not
    // decide it. Names without a v and a number after it do not count.
    EXPECT_EQ(newest_version_name({ "v20.11", "v20.11.0" }, any), "v20.11.0");
    EXPECT_EQ(newest_version_name({ "v20.11.0", "v20.11" }, any), "v20.11.0");
    EXPECT_EQ(newest_version_name({ "v020.1", "v20.1" }, any), "v20.1");
    EXPECT_EQ(newest_version_name({ "v9.0.0", "v10.0.0" }, any), "v10.0.0");
    EXPECT_EQ(newest_version_name({ "20.0.0", "v", "vx" }, any), std::nullopt);
}

NodeProbes linux_probes(FakeEnv const& env)
{
    NodeProbes probes;
    probes.env = env.lookup();
    probes.is_file = is_executable_file;
    probes.list_names = folder_names;
    return probes;
}

TEST(FindNodeLinux, SearchPathFirst)
{
    TempFolder temp;
    temp.write("plain/node", "not executable");
    auto node = temp.script("bin/node", "echo v20.0.0");
    FakeEnv env { { { "HOME", temp / "home" } } };
    // The first entry holds a node without the executable bit and the second is relative, so both
    // are passed over. The path comes back unchanged because the folder of the chosen node is
    // already on it.
    auto search_path = temp / "plain" + ":relative:" + temp / "bin";
    auto found = find_node(search_path, linux_probes(env));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->node, node);
    EXPECT_EQ(found->path, search_path);
}

TEST(FindNodeLinux, VersionManagerFolders)
{
    struct Case {
        std::vector<std::string> nodes; // relative to the temporary folder
        std::map<std::string, std::string> env;
        std::string node;
    };
    // Where a case has several nodes, the losers show the rank: NVM_DIR wins with v16.0.0 although
    // the home folder has v20.3.1, and volta goes before fnm.
    std::vector<Case> const cases {
        { { "home/.nvm/versions/node/v18.1.0/bin/node", "home/.nvm/versions/node/v20.3.1/bin/node",
              "home/.volta/bin/node" },
            {}, "home/.nvm/versions/node/v20.3.1/bin/node" },
        { { "nvm/versions/node/v16.0.0/bin/node", "home/.nvm/versions/node/v20.3.1/bin/node" },
            { { "NVM_DIR", "nvm" } }, "nvm/versions/node/v16.0.0/bin/node" },
        { { "home/.volta/bin/node", "home/.local/share/fnm/aliases/default/bin/node" }, {}, "home/.volta/bin/node" },
        { { "volta/bin/node", "home/.volta/bin/node" }, { { "VOLTA_HOME", "volta" } }, "volta/bin/node" },
        { { "fnm/aliases/default/bin/node", "home/.local/share/fnm/aliases/default/bin/node" },
            { { "FNM_DIR", "fnm" } }, "fnm/aliases/default/bin/node" },
        { { "home/.local/share/fnm/aliases/default/bin/node" }, {}, "home/.local/share/fnm/aliases/default/bin/node" },
        { { "data/fnm/aliases/default/bin/node" }, { { "XDG_DATA_HOME", "data" } },
            "data/fnm/aliases/default/bin/node" },
        { { "home/.fnm/aliases/default/bin/node" }, {}, "home/.fnm/aliases/default/bin/node" },
    };
    for (auto const& c : cases) {
        TempFolder temp;
        for (auto const& node : c.nodes)
            temp.script(node, "exit 0");
        FakeEnv env { { { "HOME", temp / "home" } } };
        for (auto const& [name, relative] : c.env)
            env.values[name] = temp / relative;
        // This folder is never created, so the search path yields nothing and the manager's folder
        // has to be appended.
        auto found = find_node(temp / "empty", linux_probes(env));
        ASSERT_TRUE(found) << c.node;
        EXPECT_EQ(found->node, temp / c.node);
        auto folder = std::filesystem::path(temp / c.node).parent_path().string();
        EXPECT_EQ(found->path, temp / "empty" + ":" + folder);
    }
}

TEST(FindNodeLinux, SystemFoldersLastAndMissingText)
{
    TempFolder temp;
    FakeEnv env { { { "HOME", temp / "home" } } };
    auto probes = linux_probes(env);
    std::vector<std::string> tested;
    // Refusing each file makes the search run to its end, and the record then shows which paths
    // came last.
    probes.is_file = [&](std::string_view path) {
        tested.emplace_back(path);
        return false;
    };
    auto found = find_node("/nowhere", probes);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message, node_missing);
    ASSERT_GE(tested.size(), 2u);
    EXPECT_EQ(tested[tested.size() - 2], "/usr/local/bin/node");
    EXPECT_EQ(tested.back(), "/usr/bin/node");
}

TEST(FindNodeLinux, RealNode)
{
    auto found = find_node(std::getenv("PATH") ? std::getenv("PATH") : "");
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_TRUE(is_executable_file(found->node));
}

TEST(ReadDirSorted, KeepsWalkableFolders)
{
    TempFolder temp;
    for (auto name : { "web", ".git", "node_modules", "Build", "dist", "target", "src" })
        temp.folder(name);
    temp.write("README.md", "x");
    std::filesystem::create_symlink(temp / "web", temp / "linked");
    // Capital letters sort before small ones, a link to a folder counts as a folder, and the file
    // is left out.
    EXPECT_EQ(read_dir_sorted(temp.path()),
        (std::vector<std::string> { temp / "Build", temp / "linked", temp / "src", temp / "web" }));
    EXPECT_TRUE(read_dir_sorted(temp / "missing").empty());
    // True means the path is kept: a plain file is refused, and the root passes.
    EXPECT_FALSE(skip_build_dirs(temp / "README.md"));
    EXPECT_TRUE(skip_build_dirs("/"));
}

TEST(VenvPython, BinLayoutOnly)
{
    TempFolder temp;
    // Files pile up from step to step, so the order of the writes matters: .venv has to come last
    // to show that it beats venv.
    EXPECT_EQ(venv_python(temp.path()), "python3");
    temp.write(".venv/Scripts/python.exe", "");
    EXPECT_EQ(venv_python(temp.path()), "python3");
    temp.write("venv/bin/python", "");
    EXPECT_EQ(venv_python(temp.path()), "venv/bin/python");
    temp.write(".venv/bin/python", "");
    EXPECT_EQ(venv_python(temp.path()), ".venv/bin/python");
}

}
