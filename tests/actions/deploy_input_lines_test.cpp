// The exact lines a deploy agent is sent on its input: the user's approval answer and the production
// secrets handed over after it. The agent reads these bytes; they must not move.
#include "actions/action_records.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::actions;

TEST(DeployInputLines, TheApprovalAnswerAndTheSecretsHandover)
{
    EXPECT_EQ(json::to_compact(DeployInput { ApprovalAnswer { .nonce = "n-1", .decision = "approve" } }),
        R"({"type":"deploy_approval","nonce":"n-1","decision":"approve"})");
    EXPECT_EQ(json::to_compact(DeployInput { ApprovalAnswer { .nonce = "n-2", .decision = "deny" } }),
        R"({"type":"deploy_approval","nonce":"n-2","decision":"deny"})");

    DeployInput input { SecretHandover { .nonce = "n-1" } };
    auto& handover = std::get<SecretHandover>(input);
    EXPECT_EQ(json::to_compact(input), R"({"type":"deploy_secrets","nonce":"n-1","env":{}})");
    handover.env = { { "Z_KEY", "z \"quoted\"" }, { "API_KEY", "s3cr\nt" } };
    EXPECT_EQ(json::to_compact(input), R"({"type":"deploy_secrets","nonce":"n-1","env":{"API_KEY":"s3cr\nt","Z_KEY":"z \"quoted\""}})");
}
