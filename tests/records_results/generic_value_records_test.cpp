/*
 * Checks two routes from a record to JSON that differ in key order. Tool status and secret tier
 * entries are turned into a generic json::Value first, and their keys come out alphabetically; the
 * typed writers keep the order of declaration, as the quality result and one tool status show.
 * Text that is compared byte for byte therefore depends on which route produced it.
 */
#include "orchestration/test_run_records.h"
#include "read_texts.h"
#include "signin/secret_tier_records.h"
#include "tools/toolchain_records.h"

#include <gtest/gtest.h>

using namespace ostley;

TEST(ToolStatusValue, KeysComeOutSorted)
{
    // The fix field is a list of commands, and each command is a list of words, so it comes out as
    // arrays within an array.
    tools::ToolStatus node {
        .name = "node",
        .required = ">= 18.0",
        .installed = "16.4",
        .status = "wrong_version",
        .explain = "node 16.4 is installed but this project needs >= 18.0.",
        .fix = { { "winget", "install", "OpenJS.NodeJS.LTS" }, { "npm", "i" } },
        .blocked_by = std::nullopt,
    };
    EXPECT_EQ(json::write_compact(tools::tool_status_value(node)),
        R"({"blocked_by":null,"explain":"node 16.4 is installed but this project needs >= 18.0.",)"
        R"("fix":[["winget","install","OpenJS.NodeJS.LTS"],["npm","i"]],"installed":"16.4","name":"node","required":">= 18.0","status":"wrong_version"})");

    // Fields left out of the initializer take their defaults: installed becomes null, explain an
    // empty string and fix an empty list.
    tools::ToolStatus missing { .name = "python3", .required = "any", .status = "missing", .blocked_by = "Install winget first." };
    EXPECT_EQ(json::write_compact(tools::tool_status_value(missing)),
        R"({"blocked_by":"Install winget first.","explain":"","fix":[],"installed":null,"name":"python3","required":"any","status":"missing"})");
    EXPECT_EQ(json::write_pretty(tools::tool_status_value(tools::ToolStatus {})),
        "{\n  \"blocked_by\": null,\n  \"explain\": \"\",\n  \"fix\": [],\n  \"installed\": null,\n  \"name\": \"\",\n "
        " \"required\": \"\",\n  \"status\": \"\"\n}");

    // The record's own writer keeps the declared order.
    EXPECT_EQ(json::to_compact(missing),
        R"({"name":"python3","required":"any","installed":null,"status":"missing","explain":"","fix":[],"blocked_by":"Install winget first."})");
}

TEST(SecretTierValue, KeysComeOutSortedAndTierIsAWord)
{
    struct Case {
        signin::SecretTierEntry entry;
        std::string_view text;
    };
    // An entry without a tier gives null, and so does a default entry, so a missing tier is not
    // taken for dev.
    Case const cases[] = {
        { { "STRIPE_KEY", signin::SecretTier::Prod, true }, R"({"held":true,"name":"STRIPE_KEY","tier":"prod"})" },
        { { "API_URL", signin::SecretTier::Preview, false }, R"({"held":false,"name":"API_URL","tier":"preview"})" },
        { { "DEBUG", signin::SecretTier::Dev, false }, R"({"held":false,"name":"DEBUG","tier":"dev"})" },
        { { "LEGACY", std::nullopt, true }, R"({"held":true,"name":"LEGACY","tier":null})" },
        { {}, R"({"held":false,"name":"","tier":null})" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(json::write_compact(signin::secret_tier_value(c.entry)), c.text);
    EXPECT_EQ(json::to_value(signin::SecretTier::Prod), json::Value("prod"));
    // Matching is case-sensitive: Prod is refused although prod is known. Column 6 is the closing
    // quote of the six-character input.
    EXPECT_EQ(text_outcome<signin::SecretTier>(R"("Prod")"), "unknown variant `Prod`, expected one of `dev`, `preview`, `prod` at line 1 column 6");
}

TEST(QualityResultJson, DeclaredOrder)
{
    // The real newline and tab in the output come out as the escapes \n and \t. Having detected
    // before cmd shows the declared order, since sorting would put cmd first.
    EXPECT_EQ(orchestration::quality_result_json({ true, "npm test", "1 passing\n\ttook 2s", true }),
        R"({"detected":true,"cmd":"npm test","output":"1 passing\n\ttook 2s","passed":true})");
    expect_forms(orchestration::QualityResult { false, "", "No test command detected for this project.", false },
        R"({"detected":false,"cmd":"","output":"No test command detected for this project.","passed":false})",
        "{\n  \"detected\": false,\n  \"cmd\": \"\",\n  \"output\": \"No test command detected for this project.\",\n  "
        "\"passed\": false\n}");
}
