#include "agent_run.h"
#include "tasks/org_cap_sync.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::tasks;

namespace {

Result<signin::GatewayCredentials> signed_in() { return signin::GatewayCredentials { "key-1", "http://127.0.0.1:9" }; }

void configure(std::filesystem::path const& home, std::string const& cap, int exit_code = 0)
{
    write_text(home / "stand-in.json",
        fmt::format(R"({{"STAND_IN_ORG_CAP":{},"STAND_IN_SYNC_EXIT":"{}","STAND_IN_CALLS":{}}})", json::to_compact(cap), exit_code,
            json::to_compact((home / "calls").string())));
}

}

TEST(OrgCapSync, AnswersOfTheAgent)
{
    TempFolder home;
    ScopedEnv env("HOME", home.path().string());
    ScopedEnv slots("VEMRA_SLOTS_DIR", (home.path() / "slots").string());
    auto script = stand_in_agent().string();
    struct Case {
        std::string printed;
        int exit_code;
        std::optional<OrgCap> cap; // nothing: the run fails with "slots sync: no answer"
    };
    // Only a whole number that is not negative becomes a cap; null, -2, 1.5 and a quoted "4" all
    // mean no cap. A valid answer counts even when the process exits with 1. The row "none" gives
    // no answer and leaves the folder's file alone, so the 2 of the row before is what the check
    // after the loop finds.
    for (auto const& c : std::vector<Case> { { "3", 0, OrgCap(3) }, { "null", 0, OrgCap() }, { "-2", 0, OrgCap() }, { "1.5", 0, OrgCap() },
             { "\"4\"", 0, OrgCap() }, { "2", 1, OrgCap(2) }, { "none", 0, std::nullopt } }) {
        configure(home.path(), c.printed, c.exit_code);
        auto result = sync_org_capacity(script, signed_in());
        if (c.cap) {
            ASSERT_TRUE(result) << c.printed << ": " << result.error().message;
            EXPECT_EQ(*result, *c.cap) << c.printed;
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, "slots sync: no answer");
        }
    }
    // The agent wrote its cap into the same slots folder, and was run as `slots sync --json`.
    EXPECT_EQ(read_text(home.path() / "slots/org_cap.json"), R"({"max_live_agents": 2})");
    EXPECT_NE(read_text(home.path() / "calls").find(R"(["slots","sync","--json"])"), std::string::npos);
}

TEST(OrgCapSync, AHungAgentIsEnded)
{
    TempFolder home;
    ScopedEnv env("HOME", home.path().string());
    configure(home.path(), "hang");
    auto start = std::chrono::steady_clock::now();
    // The limit is 600 ms, so the bound of 5 seconds below leaves room for a slow machine and
    // still catches a wait without end.
    auto result = sync_org_capacity(stand_in_agent().string(), signed_in(), std::chrono::milliseconds(600));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "slots sync timed out");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(OrgCapSync, WithoutCredentialsTheirTextIsTheError)
{
    // The missing sign-in is passed on word for word in place of an error from the agent.
    auto result = sync_org_capacity(stand_in_agent().string(), Result<signin::GatewayCredentials>(fail("You are not signed in.")));
    EXPECT_EQ(result.error().message, "You are not signed in.");
    EXPECT_EQ(org_cap_report(OrgCapRefresh(Result<OrgCap>(fail("You are not signed in.")))), "ostley: org cap not refreshed: You are not signed in.");
    EXPECT_EQ(org_cap_report(OrgCapRefresh(Result<OrgCap>(OrgCap(3)))), "ostley: org live-agent cap 3");
    EXPECT_EQ(org_cap_report(OrgCapRefresh(Result<OrgCap>(OrgCap()))), "ostley: org live-agent cap none");
    // A skipped refresh has nothing to report, while a cap of none still has a line of its own.
    EXPECT_FALSE(org_cap_report(OrgCapRefresh(RefreshSkipped {})));
}

TEST(OrgCapSync, OneRefreshPer300Seconds)
{
    OrgCapGate gate;
    int runs = 0;
    auto sync = [&] {
        // Counts real calls, as the gate's answer alone would not show whether sync had run.
        ++runs;
        return Result<OrgCap>(fail("offline"));
    };
    // The time is passed in, so the test moves the clock without waiting.
    auto t0 = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    EXPECT_TRUE(std::holds_alternative<Result<OrgCap>>(gate.refresh(t0, sync)));
    EXPECT_TRUE(std::holds_alternative<RefreshSkipped>(gate.refresh(t0 + std::chrono::seconds(60), sync)));
    EXPECT_TRUE(std::holds_alternative<RefreshSkipped>(gate.refresh(t0 + std::chrono::milliseconds(299'999), sync)));
    // The span is measured from the last refresh that ran, not from the skipped ones, and it ends
    // at exactly 300 seconds: 299.999 is still refused. The first refresh failed with "offline"
    // and held the gate shut all the same.
    EXPECT_TRUE(std::holds_alternative<Result<OrgCap>>(gate.refresh(t0 + std::chrono::seconds(300), sync)));
    EXPECT_EQ(runs, 2);
}
