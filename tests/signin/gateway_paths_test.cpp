#include "signin/gateway_paths.h"

#include <gtest/gtest.h>

#include <string>

using namespace ostley::signin;

namespace {

std::string const hex24 = "0123456789abcdef01234567";

}

TEST(GatewayPathAllowed, FollowsTheAllowList)
{
    struct Case {
        std::string path;
        bool get;
        bool post;
    } const cases[] = {
        { "/v1/review", true, true },
        { "/v1/review/x", true, true },
        { "/v1/reviews", false, false },
        { "/V1/review", false, false },
        { "/v1/skills/effective", true, true },
        { "/v1/skills/effective/", false, false },
        { "/v1/tessik/status?project=a%2Fb", true, true },
        { "/v1/tessik/a%2Fb", false, false },
        { "/v1/tessik/../admin", false, false },
        { "/v1/tessik/..", false, false },
        { "/v1/tessik/a..b", true, true },
        { "/v1/velkor/x", true, true },
        { "/v1/routing/x", true, true },
        { "/v1/council/x", true, true },
        { "/v1/history/x", true, true },
        { "/v1/assistant/chat", false, true },
        { "/v1/flow/pack", true, false },
        { "/v1/comprehension/drift", true, false },
        { "/v1/multiplayer/presence?project=hello-app", true, false },
        { "/v1/multiplayer/presence/", false, false },
        { "/v1/multiplayer/other", false, false },
        { "/v1/admin/routing", true, false },
        { "/v1/admin/routing/", false, false },
        { "/v1/admin/routing/changes", true, false },
        { "/v1/admin/routing/changes/", false, false },
        { "/v1/admin/routing/proposals", false, true },
        { "/v1/admin/routing/proposals/rprop_" + hex24, true, false },
        { "/v1/admin/routing/proposals/rprop_" + hex24.substr(1), false, false },
        { "/v1/admin/routing/proposals/rprop_" + hex24 + "0", false, false },
        { "/v1/admin/routing/proposals/rprop_A" + hex24.substr(1), false, false },
        { "/v1/admin/routing/changes/rchg_" + hex24 + "/revert", false, true },
        { "/v1/admin/routing/changes/rchg_" + hex24 + "/revert/", false, false },
        { "/v1/admin/routing/other", false, false },
        { "/v1/sessions/abc_1.2:3-x/stage-outcome", false, true },
        { "/v1/sessions/a/b/stage-outcome", false, false },
        { "/v1/sessions/a b/stage-outcome", false, false },
        { "/v1/sessions/\u00e9/stage-outcome", false, false },
        { "/v1/sessions//stage-outcome", false, false },
        { "/v1/sessions/" + std::string(128, 'a') + "/stage-outcome", false, true },
        { "/v1/sessions/" + std::string(129, 'a') + "/stage-outcome", false, false },
        { "/v1/review?x=1#frag", true, true },
        { "/admin", false, false },
        { "", false, false },
        // Bytes that request parsers disagree on are refused, in the query too.
        { "/v1/review/a\\b", false, false },
        { "/v1/review/a b", false, false },
        { "/v1/review?q=a b", false, false },
        { "/v1/review/x\r\nHost: evil", false, false },
        { "/v1/review/\x7f", false, false },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(gateway_path_allowed("GET", c.path), c.get) << "GET " << c.path;
        EXPECT_EQ(gateway_path_allowed("POST", c.path), c.post) << "POST " << c.path;
    }
}

TEST(GatewayPaths, HelpersOnTheirOwn)
{
    EXPECT_TRUE(is_prefixed_hex_id("rchg_" + hex24, "rchg_"));
    EXPECT_FALSE(is_prefixed_hex_id("rprop_" + hex24, "rchg_"));
    EXPECT_EQ(gateway_method_for_path("/v1/assistant/chat"), "POST");
    EXPECT_EQ(gateway_method_for_path("/v1/review"), std::nullopt);
    EXPECT_EQ(is_stage_outcome_path("/v1/sessions/x/stage-outcome"), true);
    EXPECT_EQ(std::string("/v1/sessions/x/stage-outcome").size(), 28u);
}
