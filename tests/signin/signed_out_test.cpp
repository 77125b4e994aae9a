// What needs the service, asked while nobody is signed in, says so in words, as the manifest
// commands do, instead of the credential store's own message.

#include "fixtures.h"
#include "json/json.h"
#include "platform/process.h"
#include "support/invoke_child.h"

#include <fmt/format.h>

using namespace ostley;

namespace {

class SignedOut : public ostley::testing::SigninTest { };

std::string json_text(std::string const& text)
{
    return json::write_compact(json::Value(text));
}

// The stand-in agent, so that what runs the agent gets as far as asking for the key.
std::string invoke(std::string const& name, std::string const& args)
{
    return invoke_child(name, args, { fmt::format("OSTLEY_AGENT_BUNDLE={}/support/stand_in_agent.mjs", OSTLEY_TESTS_DIR) });
}

}

TEST_F(SignedOut, EachCommandThatNeedsTheServiceSaysToSignIn)
{
    auto project = home() / "project";
    std::filesystem::create_directories(project);
    auto cwd = json_text(project.string());
    struct Case {
        std::string name;
        std::string args;
        std::string text;
    } const cases[] = {
        { "run_task",
            fmt::format(R"({{"spec":{{"taskId":"t1","prompt":"hi","cwd":{},"permMode":"manual","isolation":"shared"}}}})", cwd),
            "sign in to Ostley to run a task (not signed in yet)" },
        { "ask_start", fmt::format(R"({{"cwd":{}}})", cwd), "sign in to Ostley to ask about this project (not signed in yet)" },
        { "flow_resume", fmt::format(R"({{"cwd":{},"runId":"run-1","unattended":false}})", cwd),
            "sign in to Ostley to resume a flow (not signed in yet)" },
        { "governance_policy", fmt::format(R"({{"cwd":{}}})", cwd), "sign in to Ostley to read the governance policy (not signed in yet)" },
        { "quality_report", fmt::format(R"({{"cwd":{}}})", cwd), "sign in to Ostley to make a quality report (not signed in yet)" },
        { "review_diff", fmt::format(R"({{"cwd":{}}})", cwd), "sign in to Ostley to review these changes (not signed in yet)" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(invoke(c.name, c.args), "error: " + c.text) << c.name;
}
