#include "json/reader.h"
#include "json/writer.h"
#include "tasks/view_edit.h"

#include <gtest/gtest.h>

using namespace ostley;
using tasks::parse_edit_input;

namespace {

json::Value input(std::string_view text)
{
    return *json::parse(text);
}

}

TEST(ViewEdit, ReplaysAnEditLikeAJavaScriptStringReplace)
{
    struct Case {
        std::optional<std::string> held;
        std::string_view input;
        std::optional<std::string> after;
    };
    Case const cases[] = {
        { "abcabc", R"({"old":"b","new":"X"})", "aXcabc" },
        { "abc", R"({"old":"zz","new":"X"})", "abc" },
        { "abc", R"({"old":"","new":"X"})", "Xabc" },
        { "abc", R"({"old":"b","new":"[$&]"})", "a[b]c" },
        { "abc", R"({"old":"b","new":"$$"})", "a$c" },
        { "abc", R"({"old":"b","new":"$$&"})", "a$&c" },
        { "abc", R"({"old":"b","new":"$1"})", "a$1c" },
        { "abc", R"({"old":"b","new":"$`"})", "aac" },
        { "abc", R"({"old":"b","new":"$'"})", "acc" },
        { "abc", R"({"old":"b","new":"x$"})", "ax$c" },
        { "abc", R"({"old":null,"old_str":"b","new_string":"Y"})", "aYc" },
        { "abc", R"({"old":5,"old_str":"b","new":"Y"})", std::nullopt },
        { "abc", R"({"old":"b"})", std::nullopt },
        { "abc", R"({"new":"b"})", std::nullopt },
        { std::nullopt, R"({"old":"b","new":"Y"})", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(parse_edit_input(c.held, input(c.input)), c.after) << c.input;
}

TEST(ViewEdit, EditFieldsCountWhateverTheirValue)
{
    EXPECT_TRUE(tasks::has_edit_fields(input(R"({"new_str":null})")));
    EXPECT_TRUE(tasks::has_edit_fields(input(R"({"old_string":1})")));
    EXPECT_FALSE(tasks::has_edit_fields(input(R"({"content":"x","path":"a"})")));
}

TEST(ViewEdit, ElisionKeepsADigestAndTheSize)
{
    struct Case {
        std::string_view row;
        std::uint64_t size;
        std::string_view after;
    };
    Case const cases[] = {
        { R"({"input":{"content":"hello world\n","new":"x","old":"y","path":"a.js"},"type":"tool"})", 12,
            R"({"input":{"content_bytes":12,"content_sha256":"a948904f2f0f479b8f8197694b30184b0d2ed1c1cd2a1ec0fb85d299a192a447","path":"a.js"},"type":"tool"})" },
        { R"({"input":{"content":7,"path":"a.js"}})", 3, R"({"input":{"content_bytes":3,"path":"a.js"}})" },
        { R"({"input":{"path":"a.js"}})", 0, R"({"input":{"content_bytes":0,"path":"a.js"}})" },
        { R"({"input":"text"})", 9, R"({"input":"text"})" },
        { R"({"type":"tool"})", 9, R"({"type":"tool"})" },
    };
    for (auto const& c : cases) {
        auto row = input(c.row);
        tasks::elide_tool_content(row, c.size);
        EXPECT_EQ(json::write_compact(row), c.after) << c.row;
    }
}

TEST(ViewEdit, SizesCountUtf16Units)
{
    EXPECT_EQ(tasks::utf16_length("abc"), 3u);
    EXPECT_EQ(tasks::utf16_length("é€"), 2u);
    EXPECT_EQ(tasks::utf16_length("😀"), 2u);
}
