#include "sessions/json_skim.h"

#include "json/json.h"

#include <gtest/gtest.h>

#include <random>

using namespace ostley;
using namespace ostley::sessions;

namespace {

bool reader_accepts(std::string_view text) { return json::parse_value(text).has_value(); }

}

TEST(JsonSkim, AcceptsExactlyWhatTheReaderAccepts)
{
    std::string const texts[] = {
        "", " ", "null", " true ", "false", "nul", "truex", "0", "-0", "01", "-", "1.", "1.5", "1e5", "1E+5", "1e", "1e-", ".5", "1.5e300",
        "1e400", "-1e400", "1e-400", std::string(400, '9'), "18446744073709551616", "-9223372036854775809", "\"\"", "\"a", "\"\\\"\"",
        "\"\\x\"", "\"\\u00e9\"", "\"\\u00g9\"", "\"\\ud83d\\ude00\"", "\"\\ud83d\"", "\"\\ude00\"", "\"\\ud83dx\"", "\"\\ud83d\\u0041\"",
        "\"tab\there\"", "\"line\nbreak\"", "\"é\"", "\"\xC3\"", "\"\xC0\x80\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"",
        "\"\xF0\x9F\x98\x80\"", "[]", "[ ]", "[1,]", "[,1]", "[1 2]", "[1,2]", "{}", "{ }", "{\"a\":1}", "{\"a\":1,}", "{a:1}",
        "{\"a\" 1}", "{\"a\":}", "{\"a\":1 \"b\":2}", "{\"a\":[{\"b\":\"}\"}]}", "[1] x", "[1]\r\n", "\xEF\xBB\xBF[]",
        std::string(127, '[') + std::string(127, ']'), std::string(128, '[') + std::string(128, ']'),
        std::string(127, '[') + "{}" + std::string(127, ']'), "\"a\\\\\"", "\"a\\\\\\\"\"",
    };
    for (auto const& text : texts)
        EXPECT_EQ(Skim::parse(text).has_value(), reader_accepts(text)) << text;
}

TEST(JsonSkim, AgreesWithTheReaderOnMutatedDocuments)
{
    std::string const seed = R"({"id":"s1","messages":[{"role":"user","content":"hi \"there\" \u00e9"},)"
                             R"({"role":"assistant","content":[{"type":"text","text":"a"},{"type":"tool_use","id":"t","input":{"path":"x"}}]}],)"
                             R"("usage":{"costUsd":1.25e-3},"inTurn":false,"n":null,"big":-12})";
    std::string const alphabet = "{}[],:\"\\ 0123456789-+.eEtrufalsn\xC3\xA9\x80\xFF\n\t";
    std::mt19937 random(29);
    for (int round = 0; round < 20000; ++round) {
        std::string text = seed;
        int edits = 1 + int(random() % 3);
        for (int e = 0; e < edits; ++e) {
            std::size_t at = random() % text.size();
            switch (random() % 3) {
            case 0:
                text.erase(at, 1);
                break;
            case 1:
                text.insert(text.begin() + long(at), alphabet[random() % alphabet.size()]);
                break;
            default:
                text[at] = alphabet[random() % alphabet.size()];
            }
        }
        ASSERT_EQ(Skim::parse(text).has_value(), reader_accepts(text)) << text;
    }
}

TEST(JsonSkim, FindsMembersAndElementsAsTheGenericValueHasThem)
{
    std::string const text = R"( {"a": 1, "s": "x\"y\\", "a": [true, {"k": "v"}, "}", []], "e\u0073c": "decoded key", "n": null} )";
    auto skim = Skim::parse(text);
    ASSERT_TRUE(skim);
    auto value = *json::parse_value(text);
    EXPECT_TRUE(skim->is_object());
    EXPECT_EQ(skim->size(), 5u);
    // A repeated key: the last one counts, as in the generic value.
    auto a = skim->find("a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->value(), *value.find("a"));
    EXPECT_EQ(a->size(), 4u);
    EXPECT_EQ(SkimMembers(*skim).find("a")->raw(), a->raw());
    EXPECT_EQ(skim->find("s")->string(), "x\"y\\");
    EXPECT_TRUE(skim->find("s")->is_string_equal("x\"y\\"));
    EXPECT_EQ(skim->find("esc")->string(), "decoded key");
    EXPECT_EQ(skim->find("n")->kind(), SkimKind::Null);
    EXPECT_FALSE(skim->find("missing"));
    std::vector<std::string> elements;
    for (SkimItems items(*a); items.next();)
        elements.emplace_back(items.value().raw());
    EXPECT_EQ(elements, (std::vector<std::string> { "true", R"({"k": "v"})", "\"}\"", "[]" }));
    EXPECT_FALSE(Skim::parse("[1]")->find("a"));
    EXPECT_EQ(Skim::parse("\"\"")->is_nonempty_string(), false);
    EXPECT_EQ(Skim::parse("\"\\ud83d\\ude00\"")->string(), "\xF0\x9F\x98\x80");
}
