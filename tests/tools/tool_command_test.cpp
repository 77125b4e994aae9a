/*
 * Exercises how child tools are started: which search path finds them, which environment and stdin
 * they get, and what comes back from a run. Most tests write small scripts into a temp folder,
 * point PATH or HOME at it through ScopedEnv and compare what the child printed. The environment
 * is shared by the whole process, so each override is held by a local that lasts as long as the
 * checks that need it. A few tests run the machine's own node and python3 and fail where these are
 * absent.
 */
#include "tools/tool_command.h"

#include "fixtures.h"
#include "tools/search_path.h"
#include "tools/task_folders.h"

#include <filesystem>

using namespace ostley::tools;
using namespace ostley::tools::testing;
using ostley::platform::Stdio;

namespace {

using Override = ToolCommand::EnvOverride;

// Entries have the form NAME=value. The '=' must come right after the name, so asking for PATH
// does not match an entry such as PATH_EXTRA=x. An entry with nothing after the '=' gives an empty
// string, not nullopt.
std::optional<std::string> spec_value(ostley::platform::SpawnSpec const& spec, std::string_view name)
{
    for (auto const& entry : spec.env) {
        if (entry.starts_with(name) && entry.size() > name.size() && entry[name.size()] == '=')
            return entry.substr(name.size() + 1);
    }
    return std::nullopt;
}

TEST(ToolCommand, TwoOverridesNoFolderStdinFromNothing)
{
    auto command = tool_command_with_path("git", "/a:/b");
    EXPECT_EQ(command.program(), "git");
    // Compared as a vector, so the order counts too: PATH first, then the prompt switch.
    EXPECT_EQ(command.env_overrides(),
        (std::vector<Override> { { "PATH", "/a:/b" }, { "COREPACK_ENABLE_DOWNLOAD_PROMPT", "0" } }));
    EXPECT_TRUE(command.cwd().empty());
    EXPECT_FALSE(command.env_cleared());
    auto spec = command.spawn_spec();
    EXPECT_EQ(spec.stdin_mode, Stdio::Null);
    EXPECT_TRUE(spec.new_process_group);
    EXPECT_EQ(spec_value(spec, "PATH"), "/a:/b");

    auto built = tool_command("git");
    EXPECT_EQ(built.env_overrides().size(), 2u);
    EXPECT_EQ(built.env_value("PATH"), tool_path_env());
}

TEST(ToolCommand, ProgramFoundOnTheChildsPathNotOurs)
{
    TempFolder temp;
    temp.script("ours/mytool", "echo ours");
    auto theirs = temp.script("theirs/mytool", "echo theirs");
    // Our own PATH leads to the other script. A lookup that used it by mistake would print "ours".
    ScopedEnv path("PATH", temp / "ours" + ":/usr/bin:/bin");

    auto command = tool_command_with_path("mytool", temp / "theirs" + ":/usr/bin:/bin");
    EXPECT_EQ(command.spawn_spec().program, theirs);
    auto captured = command.run_capture();
    ASSERT_TRUE(captured) << captured.error().message;
    EXPECT_EQ(captured->exit_code, 0);
    EXPECT_EQ(captured->out, "theirs\n");

    // A program that is not found is an error, not a captured exit code, and the search does not
    // fall back to our PATH, which still holds a mytool.
    auto missing = tool_command_with_path("mytool", temp / "nowhere").run_capture();
    EXPECT_FALSE(missing);
}

TEST(ToolCommand, EnvironmentOverridesAndWithheldKey)
{
    TempFolder temp;
    // Prints each variable in its own brackets, so one that is unset shows as [].
    auto show = temp.script("show",
        "echo \"[$NESTREL_API_KEY][$NESTREL_URL][$COREPACK_ENABLE_DOWNLOAD_PROMPT]"
        "[$OSTLEY_KEPT][$OSTLEY_GONE][$OSTLEY_SET]\"");
    ScopedEnv key("NESTREL_API_KEY", "secret-key");
    ScopedEnv url("NESTREL_URL", "https://gateway.invalid");
    ScopedEnv kept("OSTLEY_KEPT", "kept");
    ScopedEnv gone("OSTLEY_GONE", "gone");

    auto command = tool_command_with_path(show, "/usr/bin:/bin");
    command.remove_env("OSTLEY_GONE").set_env("OSTLEY_SET", "first").set_env("OSTLEY_SET", "set");
    auto captured = command.run_capture();
    ASSERT_TRUE(captured);
    // Both NESTREL variables are set in this process yet arrive blank, while OSTLEY_KEPT is
    // inherited as usual. The second set_env of OSTLEY_SET replaced the first.
    EXPECT_EQ(captured->out, "[][][0][kept][][set]\n");
    // env_value answers as the child would see it: the withheld key is absent, and an inherited
    // variable is found though no override names it.
    EXPECT_EQ(command.env_value("NESTREL_API_KEY"), std::nullopt);
    EXPECT_EQ(command.env_value("OSTLEY_KEPT"), "kept");

    // An agent command clears everything and sets what it means to pass, the key included.
    command.clear_env().set_env("NESTREL_API_KEY", "given").set_env("PATH", "/usr/bin:/bin");
    captured = command.run_capture();
    ASSERT_TRUE(captured);
    // Clearing drops the earlier overrides as well, so the 0 and "set" are gone. A key set by name
    // afterwards is passed on.
    EXPECT_EQ(captured->out, "[given][][][][][]\n");
}

TEST(ToolCommand, StdinIsNothingUnlessPiped)
{
    auto cat = tool_command_with_path("cat", "/usr/bin:/bin");
    // Without input cat must see the end of its stdin at once. If it inherited ours it could wait
    // for ever; the limit turns that into a failed check.
    auto captured = cat.run_capture({}, std::chrono::seconds(5));
    ASSERT_TRUE(captured);
    EXPECT_FALSE(captured->timed_out);
    EXPECT_EQ(captured->out, "");

    captured = cat.run_capture("fed\n", std::chrono::seconds(5));
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->out, "fed\n");
}

TEST(ToolCommand, RealNodeOnTheToolPath)
{
    auto captured = tool_command("node").arg("--version").run_capture();
    ASSERT_TRUE(captured) << captured.error().message;
    EXPECT_EQ(captured->exit_code, 0);
    EXPECT_TRUE(captured->out.starts_with("v")) << captured->out;
}

TEST(TaskFolders, SharedBuildCache)
{
    TempFolder temp;
    auto root = temp.folder("proj");
    temp.folder("proj/.nestrel/worktrees/t1/src");
    temp.folder("proj/.nestrel/flows/f1");
    temp.folder("proj/src");
    // The same project reached through a link must give the cache under the real root, or one
    // project would build into two places.
    std::filesystem::create_symlink(root, temp / "link");
    auto cache = root + "/.nestrel/cache/target";
    // A folder counts once it is inside a named task, at any depth shown here: worktrees/t1 and
    // worktrees/t1/src do, but worktrees itself, the project root and a folder that does not exist
    // do not.
    std::vector<std::pair<std::string, std::optional<std::string>>> const cases {
        { root + "/.nestrel/worktrees/t1", cache },
        { root + "/.nestrel/worktrees/t1/src", cache },
        { root + "/.nestrel/flows/f1", cache },
        { temp / "link/.nestrel/worktrees/t1", cache },
        { root + "/.nestrel/worktrees", std::nullopt },
        { root + "/.nestrel/flows", std::nullopt },
        { root, std::nullopt },
        { root + "/src", std::nullopt },
        { temp / "missing", std::nullopt },
    };
    for (auto const& [folder, expected] : cases)
        EXPECT_EQ(in_task_folders(folder), expected) << folder;

    auto command = tool_command_with_path("cargo", "/usr/bin");
    // Sets the working folder in either case, and the variable just for a task folder. For the
    // plain root below the two overrides every command starts with are all there is.
    set_cargo_target_dir(command, root + "/.nestrel/worktrees/t1");
    EXPECT_EQ(command.cwd(), root + "/.nestrel/worktrees/t1");
    EXPECT_EQ(command.env_value("CARGO_TARGET_DIR"), cache);

    auto plain = tool_command_with_path("cargo", "/usr/bin");
    set_cargo_target_dir(plain, root);
    EXPECT_EQ(plain.cwd(), root);
    EXPECT_EQ(plain.env_overrides().size(), 2u);
}

TEST(ChildSearchPath, MergesThenAddsNode)
{
    auto no_node = [](std::string_view) -> ostley::Result<NodeLocation> { return ostley::fail("Node.js not found."); };
    // Both lists are joined in order and the first of each duplicate stays: /tools, /git/bin, then
    // /bin from the second list. Failing to find node leaves that result as it is.
    EXPECT_EQ(child_search_path("/tools:/tools:/git/bin", "/tools:/bin", no_node), "/tools:/git/bin:/bin");
    EXPECT_EQ(child_search_path("/a", std::nullopt, no_node), "/a");
    EXPECT_EQ(child_search_path("/a:/a", std::nullopt, no_node), "/a");

    std::string given;
    // Records the path it was asked to search and answers with that path plus its own folder,
    // which the caller takes as the final result.
    auto node_in_d = [&](std::string_view path) -> ostley::Result<NodeLocation> {
        given = path;
        return NodeLocation { "/d/node", std::string(path) + ":/d" };
    };
    EXPECT_EQ(child_search_path("/a", "/b", node_in_d), "/a:/b:/d");
    EXPECT_EQ(given, "/a:/b");
}

TEST(ChildSearchPath, HereItIsThePathWithNodesFolderAtTheEnd)
{
    TempFolder temp;
    auto node = temp.script("home/.volta/bin/node", "exit 0");
    temp.script("bin/git", "exit 0");
    // Node must turn up through this home alone, so the two variables that could point to another
    // install are unset.
    ScopedEnv home("HOME", temp / "home");
    ScopedEnv volta("VOLTA_HOME", std::nullopt);
    ScopedEnv nvm("NVM_DIR", std::nullopt);
    // Has an empty entry and a duplicate; both are gone from the result, and node's folder goes
    // last so that it shadows nothing.
    ScopedEnv path("PATH", temp / "bin" + "::" + temp / "bin");
    EXPECT_EQ(tool_path_env(), temp / "bin" + ":" + temp / "home/.volta/bin");
    EXPECT_EQ(managed_tool_path(), tool_path_env());
    EXPECT_EQ(tool_command("git").spawn_spec().program, temp / "bin/git");

    // Node already on the path leaves it as it is.
    ScopedEnv with_node("PATH", temp / "home/.volta/bin" + ":" + temp / "bin");
    EXPECT_EQ(tool_path_env(), temp / "home/.volta/bin" + ":" + temp / "bin");
}

TEST(FindOnPath, FirstFolderThatHoldsAnExecutable)
{
    FakeFiles files { { "/a/npm", "/b/npm", "/b/git" } };
    EXPECT_EQ(find_on_path("/a:/b", "npm", files.test()), "/a/npm");
    EXPECT_EQ(find_on_path("rel:/b", "git", files.test()), "/b/git");
    EXPECT_EQ(find_on_path("/none", "npm", files.test()), std::nullopt);

    TempFolder temp;
    auto npm = temp.script("b/npm", "exit 0");
    // Comes first on the path but lacks the execute bit, so the default file test passes over it
    // to b/npm.
    temp.write("a/npm", "not executable");
    EXPECT_EQ(find_on_path(temp / "a" + ":" + temp / "b", "npm"), npm);
}

TEST(ToolEnvHome, HomeOrTheRootFolder)
{
    TempFolder temp;
    {
        ScopedEnv home("HOME", temp.path());
        EXPECT_EQ(tool_env_home(), temp.path());
    }
    {
        // A HOME that names no existing folder is treated like one that is unset.
        ScopedEnv home("HOME", temp / "missing");
        EXPECT_EQ(tool_env_home(), "/");
    }
    {
        ScopedEnv home("HOME", std::nullopt);
        EXPECT_EQ(tool_env_home(), "/");
    }
}

TEST(RunManagedTool, OutputOnlyOnExitZero)
{
    TempFolder temp;
    temp.script("bin/fails", "echo 'fails 1.0'; exit 1");
    temp.script("bin/errs", "echo 'errs 2.0' >&2");
    temp.script("bin/both", "echo out; echo err >&2; echo more");
    temp.script("bin/where", "pwd");
    ScopedEnv home("HOME", temp.path());
    auto path = temp / "bin" + ":/usr/bin:/bin";
    EXPECT_EQ(run_managed_tool(path, { "fails", "--version" }), std::nullopt);
    // Text on stderr counts as output, since some tools print their version there.
    EXPECT_EQ(run_managed_tool(path, { "errs", "--version" }), "errs 2.0\n");
    // Stdout comes whole before stderr: "err" was written between the other two lines but ends up
    // last.
    EXPECT_EQ(run_managed_tool(path, { "both" }), "out\nmore\nerr\n");
    // The tool runs in the home folder, not in the folder of the test.
    EXPECT_EQ(run_managed_tool(path, { "where" }), temp.path() + "\n");
    EXPECT_EQ(run_managed_tool(path, { "absent", "--version" }), std::nullopt);
}

TEST(RunManagedTool, InvalidUtf8IsDrainedToTheEnd)
{
    TempFolder temp;
    // A megabyte of bytes that are not UTF-8 before the last line: reading must go on to the end, or
    // the child dies of SIGPIPE and its exit code is lost.
    temp.script("bin/noisy", "head -c 1048576 /dev/zero | tr '\\000' '\\377'; echo; echo done");
    ScopedEnv home("HOME", temp.path());
    auto output = run_managed_tool(temp / "bin" + ":/usr/bin:/bin", { "noisy" });
    ASSERT_TRUE(output);
    EXPECT_TRUE(output->ends_with("\ndone\n"));
    EXPECT_TRUE(output->starts_with("\xEF\xBF\xBD\xEF\xBF\xBD"));
    // Each bad byte becomes U+FFFD, three bytes in UTF-8: 1048576 * 3 = 3145728, plus 6 for
    // "\ndone\n".
    EXPECT_EQ(output->size(), 1048576u * 3 + 6);
}

TEST(RunManagedTool, RealPython)
{
    auto output = run_managed_tool(tool_path_env(), { "python3", "--version" });
    ASSERT_TRUE(output);
    EXPECT_TRUE(output->starts_with("Python 3.")) << *output;
}

}
