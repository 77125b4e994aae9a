#include "tools/agent_script.h"

#include "fixtures.h"

#include <filesystem>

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
