#include "tools/agent_script.h"

#include "fixtures.h"

#include <cstdio>
#include <filesystem>
#include <optional>

using namespace ostley::tools;
using namespace ostley::tools::testing;

namespace fs = std::filesystem;

// A program installed at <temp>/opt/vemra/lib/bin/vemra-ostley, in a home of its own and a working
// folder that is a cloned repository.
TEST(AgentScript, FoundBesideTheExecutableAndItsAncestorsNeverAroundTheWorkingFolder)
{
    TempFolder temp;
    ScopedEnv home("HOME", temp / "home");
    ScopedEnv unset("OSTLEY_AGENT_BUNDLE", std::nullopt);
    fs::path executable = temp / "opt/vemra/lib/bin/vemra-ostley";
    temp.write("opt/vemra/lib/bin/vemra-ostley", "", true);
    temp.write("repo/scripts/nestrel-agent.mjs", "planted");
    auto cwd = fs::current_path();
    fs::current_path(temp / "repo");
    auto search = [&] { return agent_bundle_path(std::nullopt, executable); };

    auto missing = search();
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.contains("Reinstall Vemra Ostley with your package manager, or run `nestrelctl update`"))
        << missing.error().message;

    // The nearest of the executable's folder and its ancestors wins, up to the eighth folder.
    temp.write("opt/scripts/nestrel-agent.mjs", "third ancestor");
    EXPECT_EQ(*search(), fs::path(temp / "opt/scripts/nestrel-agent.mjs"));
    temp.write("opt/vemra/lib/bin/scripts/nestrel-agent.mjs", "beside");
    EXPECT_EQ(*search(), fs::path(temp / "opt/vemra/lib/bin/scripts/nestrel-agent.mjs"));
    // The resource folder comes first; the home's copy comes last.
    temp.write("res/nestrel-agent.mjs", "res");
    EXPECT_EQ(*agent_bundle_path(fs::path(temp / "res"), executable), fs::path(temp / "res/nestrel-agent.mjs"));
    fs::remove_all(temp / "opt");
    temp.write("home/.nestrel/agent/nestrel-agent.mjs", "home");
    EXPECT_EQ(*search(), fs::path(temp / "home/.nestrel/agent/nestrel-agent.mjs"));
    fs::current_path(cwd);

    // Nine folders up is too far.
    TempFolder deep;
    ScopedEnv other_home("HOME", deep / "home");
    deep.write("scripts/nestrel-agent.mjs", "too far");
    EXPECT_FALSE(agent_bundle_path(std::nullopt, fs::path(deep / "a/b/c/d/e/f/g/h/vemra-ostley")));
    EXPECT_EQ(*agent_bundle_path(std::nullopt, fs::path(deep / "a/b/c/d/e/f/g/vemra-ostley")), fs::path(deep / "scripts/nestrel-agent.mjs"));
}

namespace {

// What the start command's lookup prints for the program at `executable`, or nothing when it finds
// no agent.
std::optional<std::string> start_command_finds(std::string const& executable)
{
    auto command = fmt::format("bash '{}/scripts/agent-bundle.sh' '{}'", OSTLEY_SOURCE_DIR, executable);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string out;
    char buffer[512];
    while (auto n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    if (::pclose(pipe) != 0)
        return std::nullopt;
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

}

// The start command falls back to the demo agent only where the program would find no agent of
// its own, so both must look in the same places, in the same order.
TEST(AgentScript, TheStartCommandLooksWhereTheProgramLooks)
{
    struct Case {
        char const* what;
        std::vector<char const*> files;
        std::optional<char const*> variable;
    };
    std::vector<Case> cases {
        { "nothing installed", {}, std::nullopt },
        { "the variable names a file", { "dev/agent.mjs", "home/.nestrel/agent/nestrel-agent.mjs" }, "dev/agent.mjs" },
        { "the variable names nothing, the home has one", { "home/.nestrel/agent/nestrel-agent.mjs" }, "dev/missing.mjs" },
        { "beside the program", { "opt/app/bin/nestrel-agent.mjs", "opt/scripts/nestrel-agent.mjs" }, std::nullopt },
        { "an ancestor's scripts folder", { "opt/scripts/nestrel-agent.mjs", "home/.nestrel/agent/nestrel-agent.mjs" }, std::nullopt },
        { "the home only", { "home/.nestrel/agent/nestrel-agent.mjs" }, std::nullopt },
    };
    for (auto const& c : cases) {
        TempFolder temp;
        ScopedEnv home("HOME", temp / "home");
        ScopedEnv variable("OSTLEY_AGENT_BUNDLE", c.variable ? std::optional(temp / *c.variable) : std::nullopt);
        auto executable = temp.write("opt/app/bin/vemra-ostley", "", true);
        for (auto file : c.files)
            temp.write(file, "agent");
        // The window's resource folder is the program's own folder.
        auto program = agent_bundle_path(fs::path(executable).parent_path(), fs::path(executable));
        auto script = start_command_finds(executable);
        if (program)
            EXPECT_EQ(script, program->string()) << c.what;
        else
            EXPECT_EQ(script, std::nullopt) << c.what;
    }
}

// The build lays the demo agent beside the program, and it answers a message as the agent does.
TEST(AgentScript, TheBuildsDemoAgentAnswersAMessage)
{
    fs::path demo = fs::path(OSTLEY_BINARY_DIR) / "demo-agent" / "nestrel-agent-demo.mjs";
    ASSERT_TRUE(fs::is_regular_file(demo)) << demo;
    TempFolder temp;
    ScopedEnv home("HOME", temp / "home");
    ScopedEnv key("NESTREL_API_KEY", "demo-key");
    auto input = temp.write("in.jsonl", R"({"type":"message","text":"Explain this project"})" "\n");
    auto command = fmt::format("cd '{}' && node '{}' stream --gateway http://127.0.0.1:9 --attended < '{}'", temp.path(), demo.string(), input);
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[512];
    while (auto n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << out;
    EXPECT_TRUE(out.contains(R"("type":"ready")")) << out;
    EXPECT_TRUE(out.contains(R"("type":"turn_done")")) << out;
}
