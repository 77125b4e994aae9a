/*
 * Checks is_safe_name against a table of names, each with the answer expected for it.
 */
#include "base/safe_names.h"

#include <gtest/gtest.h>

using namespace ostley;

TEST(SafeNames, AcceptsPlainComponentsOnly)
{
    struct Case {
        std::string name;
        bool safe;
    };
    // The length limit is tried on both sides: 128 characters pass, 129 do not. Dots are accepted
    // inside a name, but not leading or doubled.
    Case const cases[] = {
        { "a.b", true },
        { "build-2_x", true },
        { "A_B-C", true },
        { "flow.second", true },
        { std::string(128, 'a'), true },
        { std::string(129, 'a'), false },
        { "", false },
        { ".env", false },
        { ".hidden", false },
        { "..", false },
        { "-x", false },
        { "a..b", false },
        { "a/b", false },
        { "caf\xc3\xa9", false },
        { "a b", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(is_safe_name(c.name), c.safe) << c.name;
}
