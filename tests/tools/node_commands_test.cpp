/*
 * Checks how a search path for child commands is put together and how a command for node is built
 * from it. The tests hand the functions a set of probes for environment, files and folder names,
 * so the outcome rests on made-up or temporary files and not on the machine. The merged list is
 * followed from the joined text, through the node that was found, to the PATH a started script
 * really sees.
 */
#include "tools/node_commands.h"

#include "fixtures.h"
#include "tools/search_path.h"

using namespace ostley::tools;
using namespace ostley::tools::testing;

namespace {

constexpr std::string_view node_missing
    = "Node.js not found. Install Node.js 20+ from https://nodejs.org/en/download, then restart Vemra Ostley.";

// The folders of a temporary tree only, with HOME inside it, so the machine's own node is not found.
NodeProbes linux_probes(TempFolder const& temp, bool system_folders)
{
    NodeProbes probes;
    auto home = temp / "home";
    // The home folder is captured by value because the probe outlives this function. A name other
    // than HOME reads as unset, so NVM_DIR or VOLTA_HOME on the machine cannot steer the search.
    probes.env = [home](std::string_view name) -> std::optional<std::string> {
        return name == "HOME" ? std::optional(home) : std::nullopt;
    };
    probes.is_file = [system_folders](std::string_view path) {
        if (!system_folders && path.starts_with("/usr/"))
            return false;
        return is_executable_file(path);
    };
    probes.list_names = folder_names;
    return probes;
}

}

TEST(NodeToolCommand, MergesBothListsAndAddsNodesFolder)
{
    struct Case {
        std::string first;
        std::optional<std::string> second;
        std::set<std::string> files;
        std::string path;
    };
    std::vector<Case> const cases {
        // node on the merged list: its folder is there already.
        { "/a:/a::/b", "/b:/node", { "/node/node" }, "/a:/b:/node" },
        // node in a version manager's folder, added at the end.
        { "/tools", std::nullopt, { "/h/.volta/bin/node" }, "/tools:/h/.volta/bin" },
        // no node: the merged lists alone; an entry is its own key, so `/a/` stays beside `/a`.
        { "/a:/a/", "/bin", {}, "/a:/a/:/bin" },
        { "", std::nullopt, {}, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.first);
        FakeFiles files { c.files };
        FakeEnv env { { { "HOME", "/h" } } };
        NodeProbes probes;
        probes.env = env.lookup();
        probes.is_file = files.test();
        // No folder has names to list, so a version folder that must be discovered by listing
        // cannot turn up here.
        probes.list_names = [](std::string_view) { return std::vector<std::string> {}; };
        // The view points into the case's own string, which lives as long as the table.
        std::optional<std::string_view> second;
        if (c.second)
            second = *c.second;
        EXPECT_EQ(node_tool_command(c.first, second, probes), c.path);
    }
}

TEST(NodeToolCommand, LinuxListsAreJoinedWithColons)
{
    TempFolder temp;
    temp.script("home/.volta/bin/node", "exit 0");
    auto first = temp / "a" + ":" + temp / "b";
    // With a:b first and a:c second, the repeated a is dropped and c is added, then the folder of
    // the node found in home.
    EXPECT_EQ(node_tool_command(first, temp / "a" + ":" + temp / "c", linux_probes(temp, false)),
        first + ":" + temp / "c" + ":" + temp / "home/.volta/bin");
}

TEST(NodeCommandForPath, RunsTheNodeItFoundWithItsSearchList)
{
    TempFolder temp;
    // The script prints its first argument and its PATH, so the output shows that both reached the
    // child process.
    auto node = temp.script("home/.nvm/versions/node/v20.1.0/bin/node", "echo \"node $1 on $PATH\"");
    auto list = temp / "tools";
    auto found = node_command_for_path(list, linux_probes(temp, false));
    ASSERT_TRUE(found) << found.error().message;
    auto path = list + ":" + temp / "home/.nvm/versions/node/v20.1.0/bin";
    EXPECT_EQ(found->path, path);
    EXPECT_EQ(found->command.program(), node);
    EXPECT_EQ(found->command.env_value("PATH"), path);
    EXPECT_EQ(found->command.env_value("COREPACK_ENABLE_DOWNLOAD_PROMPT"), "0");

    found->command.arg("--version");
    auto ran = found->command.run_capture();
    ASSERT_TRUE(ran) << ran.error().message;
    EXPECT_EQ(ran->out, "node --version on " + path + "\n");
}

TEST(NodeCommandForPath, WithoutNodeTheSearchsSentenceIsTheError)
{
    TempFolder temp;
    auto found = node_command_for_path(temp / "tools", linux_probes(temp, false));
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message, node_missing);
}
