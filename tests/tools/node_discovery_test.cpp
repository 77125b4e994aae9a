#include "tools/node_discovery.h"

#include "fixtures.h"

#include <filesystem>

using namespace ostley::tools;
using namespace ostley::tools::testing;

namespace {

constexpr std::string_view node_missing
    = "Node.js not found. Install Node.js 20+ from https://nodejs.org/en/download, then restart Vemra Ostley.";

struct WindowsNode {
    FakeFiles files;
    FakeEnv env;
    std::map<std::string, std::vector<std::string>> folders;

    NodeProbes probes() const
    {
        NodeProbes probes;
        probes.env = env.lookup();
        probes.is_file = files.test();
        probes.list_names = [this](std::string_view folder) {
            auto found = folders.find(std::string(folder));
            return found == folders.end() ? std::vector<std::string> {} : found->second;
        };
        probes.style = PathStyle::Windows;
        return probes;
    }
};

TEST(FindNodeWindows, SearchPathWithPathext)
{
    struct Case {
        std::set<std::string> files;
        std::optional<std::string> pathext;
        std::string search_path;
        std::string node;
        std::string path;
    };
    std::vector<Case> const cases {
        { { "C:\\n\\node.cmd" }, std::nullopt, "C:\\n", "C:\\n\\node.cmd", "C:\\n" },
        { { "C:\\n\\node.cmd", "C:\\n\\node.exe" }, ".CMD;;.EXE", "C:\\n", "C:\\n\\node.cmd", "C:\\n" },
        { { "C:\\Program Files\\nodejs\\node.exe" }, std::nullopt, "C:\\a;\"C:\\Program Files\\nodejs\\\"",
            "C:\\Program Files\\nodejs\\node.exe", "C:\\a;\"C:\\Program Files\\nodejs\\\";C:\\Program Files\\nodejs" },
        // The folder already on the path in another spelling is not added again.
        { { "C:\\Program Files\\nodejs\\node.exe" }, std::nullopt, "c:\\program files\\nodejs\\",
            "C:\\Program Files\\nodejs\\node.exe", "c:\\program files\\nodejs\\" },
    };
    for (auto const& c : cases) {
        WindowsNode fixture { { c.files }, {}, {} };
        if (c.pathext)
            fixture.env.values["PATHEXT"] = *c.pathext;
        auto found = find_node(c.search_path, fixture.probes());
        ASSERT_TRUE(found) << c.search_path;
        EXPECT_EQ(found->node, c.node);
        EXPECT_EQ(found->path, c.path);
    }
}

TEST(FindNodeWindows, RelativeEntriesAreNeverSearched)
{
    WindowsNode fixture { { { "nodejs\\node.exe", "C:\\nodejs\\node.exe" } }, {}, {} };
    auto found = find_node("nodejs;C:", fixture.probes());
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message, node_missing);
}

TEST(FindNodeWindows, FolderTableOrder)
{
    WindowsNode fixture;
    fixture.env.values = { { "ProgramFiles", "C:\\PF\\" }, { "LOCALAPPDATA", "C:\\L" }, { "SCOOP", "D:\\scoop" } };
    fixture.files.files = { "D:\\scoop\\shims\\node.exe", "C:\\L\\Volta\\bin\\node.exe" };
    auto found = find_node("C:\\none", fixture.probes());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->node, "C:\\L\\Volta\\bin\\node.exe");
    EXPECT_EQ(found->path, "C:\\none;C:\\L\\Volta\\bin");
    // The four extensions in C:\none come first, then the folder table.
    EXPECT_EQ(fixture.files.tested[4], "C:\\PF\\nodejs\\node.exe");
    EXPECT_EQ(fixture.files.tested[5], "C:\\Program Files\\nodejs\\node.exe");
}

TEST(FindNodeWindows, NewestNvmVersion)
{
    WindowsNode fixture;
    fixture.env.values = { { "NVM_HOME", "C:\\nvm\\" } };
    fixture.folders["C:\\nvm\\"] = { "v18.20.4", "v20.11.1", "v9.11.2", "v21.0.0", "v20.x", "settings.txt" };
    fixture.files.files = { "C:\\nvm\\v18.20.4\\node.exe", "C:\\nvm\\v20.11.1\\node.exe", "C:\\nvm\\v9.11.2\\node.exe",
        "C:\\nvm\\v20.x\\node.exe" };
    auto found = find_node("", fixture.probes());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->node, "C:\\nvm\\v20.11.1\\node.exe");
    EXPECT_EQ(found->path, "C:\\nvm\\v20.11.1");
}

TEST(NewestVersionName, Ordering)
{
    auto any = [](std::string_view) { return true; };
    EXPECT_EQ(newest_version_name({ "v20.11", "v20.11.0" }, any), "v20.11.0");
    EXPECT_EQ(newest_version_name({ "v20.11.0", "v20.11" }, any), "v20.11.0");
    EXPECT_EQ(newest_version_name({ "v020.1", "v20.1" }, any), "v20.1");
    EXPECT_EQ(newest_version_name({ "v9.0.0", "v10.0.0" }, any), "v10.0.0");
    EXPECT_EQ(newest_version_name({ "20.0.0", "v", "vx" }, any), std::nullopt);
}

TEST(EnvOrRegistryValue, ProcessThenUserThenMachine)
{
    FakeEnv env { { { "APPDATA", "C:\\Users\\me\\AppData\\Roaming" }, { "PROC", "p" } } };
    RegistryRead registry = [](RegistryScope scope, std::string_view name) -> std::optional<std::string> {
        if (name == "NVM_HOME" && scope == RegistryScope::User)
            return "%APPDATA%\\nvm";
        if (name == "NVM_HOME" || name == "PROC" || name == "ONLY_MACHINE")
            return "machine";
        return std::nullopt;
    };
    EXPECT_EQ(env_or_registry_value("NVM_HOME", registry, env.lookup()), "C:\\Users\\me\\AppData\\Roaming\\nvm");
    EXPECT_EQ(env_or_registry_value("PROC", registry, env.lookup()), "p");
    EXPECT_EQ(env_or_registry_value("ONLY_MACHINE", registry, env.lookup()), "machine");
    EXPECT_EQ(env_or_registry_value("NOWHERE", registry, env.lookup()), std::nullopt);
}

NodeProbes linux_probes(FakeEnv const& env)
{
    NodeProbes probes;
    probes.env = env.lookup();
    probes.is_file = is_executable_file;
    probes.list_names = folder_names;
    probes.style = PathStyle::Posix;
    return probes;
}

TEST(FindNodeLinux, SearchPathFirst)
{
    TempFolder temp;
    temp.write("plain/node", "not executable");
    auto node = temp.script("bin/node", "echo v20.0.0");
    FakeEnv env { { { "HOME", temp / "home" } } };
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
    EXPECT_EQ(read_dir_sorted(temp.path()),
        (std::vector<std::string> { temp / "Build", temp / "linked", temp / "src", temp / "web" }));
    EXPECT_TRUE(read_dir_sorted(temp / "missing").empty());
    EXPECT_FALSE(skip_build_dirs(temp / "README.md"));
    EXPECT_TRUE(skip_build_dirs("/"));
}

TEST(VenvPython, BinLayoutOnly)
{
    TempFolder temp;
    EXPECT_EQ(venv_python(temp.path()), "python3");
    temp.write(".venv/Scripts/python.exe", "");
    EXPECT_EQ(venv_python(temp.path()), "python3");
    temp.write("venv/bin/python", "");
    EXPECT_EQ(venv_python(temp.path()), "venv/bin/python");
    temp.write(".venv/bin/python", "");
    EXPECT_EQ(venv_python(temp.path()), ".venv/bin/python");
}

}
