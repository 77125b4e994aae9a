#include "json/skim.h"

#include "json/json.h"

#include <gtest/gtest.h>

#include <random>

using namespace ostley;
using namespace ostley::json;

namespace {

bool reader_accepts(std::string_view text) { return json::parse_value(text).has_value(); }

// The skim checks a text's structure and leaves the inside of each string until it is read: with
// every string (keys included) decoded it accepts what the reader accepts.
bool strings_decode(Skim value)
{
    if (value.is_string())
        return value.string().has_value();
    for (SkimItems items(value); items.next();) {
        if ((value.is_object() && !items.key()) || !strings_decode(items.value()))
            return false;
    }
    return true;
}

bool skim_accepts(std::string_view text)
{
    // Found through the notes or by scanning, a document reads the same.
    SkimDocument noted;
    SkimDocument scanned(0);
    bool by_notes = noted.parse(text) && strings_decode(noted.root());
    bool by_scan = scanned.parse(text) && strings_decode(scanned.root());
    EXPECT_EQ(by_notes, by_scan) << text;
    // And its own check of every string, without decoding them, says the same.
    EXPECT_EQ(noted.parse(text) && noted.readable(), by_notes) << text;
    return by_notes;
}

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
        "\"a\\\\\"", "\"a\\\\\\\"\"",
    };
    for (auto const& text : texts)
        EXPECT_EQ(skim_accepts(text), reader_accepts(text)) << text;
    // Nesting up to the reader's depth limit and one past it.
    for (std::size_t depth : { 127, 128 }) {
        std::string nested(depth, '[');
        nested.append(depth, ']');
        EXPECT_EQ(skim_accepts(nested), reader_accepts(nested)) << depth;
        nested.insert(depth, "{}");
        EXPECT_EQ(skim_accepts(nested), reader_accepts(nested)) << depth;
    }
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
        ASSERT_EQ(skim_accepts(text), reader_accepts(text)) << text;
    }
}

// Appended rather than `std::string(n, c) + "…"`: GCC 12 wrongly sees that sum copy past the
// string (-Warray-bounds).
template <typename... Parts>
std::string joined(Parts const&... parts)
{
    std::string text;
    (text += std::string_view(parts), ...);
    return text;
}

std::string backslashes(std::size_t count, std::string_view tail) { return joined(std::string(count, '\\'), tail); }

// Whether a text reads is checked many bytes at a time: an escape, a run of backslashes or a control
// character answers the same wherever it falls against those blocks.
TEST(JsonSkim, ReadsEscapesAsTheReaderWhereverTheyFall)
{
    std::string const pieces[] = {
        "\\\"", "\\\\", "\\\\\\\"", "\\\\\\\\", "\\n", "\\/", "\\q", "\\\\q", "\\\\\\q", "\\u00e9", "\\u00E9x", "\\u00g9", "\\u12\"", "\\ud83d\\ude00",
        "\\ud83d", "\\ude00", "\\ud83d\\u0041", "\\ud83d\\\\ude00", "\\ud83dx\\ude00", "\\udbff\\udfff\\ud800\\udc00", "\\ude00\\ud83d",
        backslashes(63, "\\"), backslashes(63, "q"), backslashes(65, "n"), backslashes(64, "q"), "\x01", "\x1f", "caf\xc3\xa9 \\t",
    };
    for (auto const& piece : pieces) {
        // The piece at every place from one block's end into the next one's start, in a key and in
        // a value, then with a second string after it.
        for (std::size_t pad = 50; pad < 140; ++pad) {
            for (auto const& text : { joined("{\"", std::string(pad, 'k'), piece, "\":1}"), joined("[\"", std::string(pad, 'v'), piece, "\"]"),
                     joined("[\"", std::string(pad, 'v'), piece, "\",\"\\u0041\\\\\"]") }) {
                SkimDocument document;
                bool reads = document.parse(text) && document.readable();
                ASSERT_EQ(reads, reader_accepts(text)) << text;
            }
        }
    }
}

TEST(JsonSkim, FindsMembersAndElementsAsTheGenericValueHasThem)
{
    std::string const text = R"( {"a": 1, "s": "x\"y\\", "a": [true, {"k": "v"}, "}", []], "e\u0073c": "decoded key", "n": null} )";
    for (std::size_t levels : { 0, 1, 4 }) {
    SkimDocument document(levels);
    ASSERT_TRUE(document.parse(text));
    auto skim = std::optional<Skim>(document.root());
    auto value = *json::parse_value(text);
    EXPECT_TRUE(skim->is_object());
    EXPECT_EQ(skim->size(), 5u);
    // A repeated key: the last one counts, as in the generic value.
    auto a = skim->find("a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->value(), *value.find("a"));
    EXPECT_EQ(a->size(), 4u);
    EXPECT_EQ(skim->find("s")->string(), "x\"y\\");
    EXPECT_TRUE(skim->find("s")->is_string_equal("x\"y\\"));
    EXPECT_EQ(skim->find("esc")->string(), "decoded key");
    EXPECT_EQ(skim->find("n")->kind(), SkimKind::Null);
    EXPECT_FALSE(skim->find("missing"));
    std::vector<std::string> elements;
    for (SkimItems items(*a); items.next();)
        elements.emplace_back(items.value().raw());
    EXPECT_EQ(elements, (std::vector<std::string> { "true", R"({"k": "v"})", "\"}\"", "[]" }));
    }
    SkimDocument other;
    ASSERT_TRUE(other.parse("[1]"));
    EXPECT_FALSE(other.root().find("a"));
    ASSERT_TRUE(other.parse("\"\""));
    EXPECT_FALSE(other.root().is_nonempty_string());
    ASSERT_TRUE(other.parse("\"\\ud83d\\ude00\""));
    EXPECT_EQ(other.root().string(), "\xF0\x9F\x98\x80");
    // A string that is not valid text reads as none, the rest of the document as usual.
    ASSERT_TRUE(other.parse("{\"bad\":\"tab\there\",\"good\":\"ok\"}"));
    EXPECT_EQ(other.root().find("bad")->string(), std::nullopt);
    EXPECT_EQ(other.root().find("good")->string(), "ok");
    // Deeper than the notes reach, members are found by scanning.
    SkimDocument shallow(1);
    ASSERT_TRUE(shallow.parse(R"({"a":{"b":{"c":[1,{"d":"deep"}]}}})"));
    EXPECT_EQ(shallow.root().find("a")->find("b")->find("c")->size(), 2u);
}

// A member is found by its decoded key, whether the key is written plainly or with escapes, short
// or long, escaped within its first eight bytes or past them, repeated or not, at a level the notes
// reach or deeper: as the generic value finds it.
TEST(JsonSkim, FindsEachKeyByItsDecodedText)
{
    std::string const keys[] = { "role", "r\\u006fle", "\\u0072ole", "rol\\u0065", "roles", "rol", "ro\\\"le", "r\\\\ole", "content",
        "conten\\u0074", "co\\ntent", "\\u0063ontent", "isSidechain", "isSidechai\\u006e", "isSide\\u0063hain", "isSidechainX", "\\/role",
        "role\\/", "", "\\u0000", "text", "t\\u0065xt", "t\\u0065xts" };
    std::string const wanted[] = { "role", "content", "isSidechain", "text", "/role", "role/", "ro\"le", "r\\ole", "co\ntent", "", std::string(1, '\0') };
    std::mt19937 random(41);
    for (int round = 0; round < 300; ++round) {
        // Some keys in a random order, some of them twice, at a random depth.
        std::string members;
        for (int i = 0, n = 1 + int(random() % 6); i < n; ++i) {
            if (i)
                members += ",";
            members += "\"" + keys[random() % std::size(keys)] + "\":" + std::to_string(i);
        }
        std::string text = "{" + members + "}";
        int depth = int(random() % 6);
        for (int d = 0; d < depth; ++d)
            text = "{\"x\":" + text + "}";
        auto value = json::parse_value(text);
        ASSERT_TRUE(value) << text;
        for (std::size_t levels : { 0, 1, 4 }) {
            SkimDocument document(levels);
            ASSERT_TRUE(document.parse(text)) << text;
            auto skim = std::optional<Skim>(document.root());
            json::Value const* generic = &*value;
            for (int d = 0; d < depth; ++d) {
                skim = skim->find("x");
                generic = generic->find("x");
                ASSERT_TRUE(skim && generic) << text;
            }
            for (auto const& key : wanted) {
                auto found = skim->find(key);
                auto const* expected = generic->find(key);
                ASSERT_EQ(found.has_value(), expected != nullptr) << text << " " << key << " levels " << levels;
                if (found)
                    EXPECT_EQ(found->value(), *expected) << text << " " << key << " levels " << levels;
                for (SkimItems items(*skim); items.next();)
                    EXPECT_EQ(items.key_is(key), items.key() == key) << text << " " << key << " levels " << levels;
            }
        }
    }
}

// A string of a text known to read gives the text the checked decoding gives, whatever its escapes.
TEST(JsonSkim, ReadsAReadableStringAsTheCheckedDecodingDoes)
{
    std::string const strings[] = { "", "plain", "caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x98\x80", "\\\"", "\\\\", "\\/", "\\b\\f\\n\\r\\t", "a\\nb\\nc",
        "\\u0000", "\\u00e9\\u00E9", "\\u2028", "\\uffff", "\\ud83d\\ude00", "\\udbff\\udfff", "x\\ud800\\udc00y", "\\\\u0041", "\\\\\\u0041",
        "end\\\\", "\\\"\\\"\\\"", std::string(100, 'a') + "\\n" + std::string(100, 'b') };
    for (auto const& contents : strings) {
        std::string text = "[\"" + contents + "\",{\"k\":\"" + contents + "\"}]";
        SkimDocument document;
        ASSERT_TRUE(document.parse(text)) << text;
        ASSERT_TRUE(document.readable()) << text;
        for (SkimItems items(document.root()); items.next();) {
            auto value = items.value().is_object() ? *items.value().find("k") : items.value();
            ASSERT_TRUE(value.string()) << text;
            EXPECT_EQ(value.readable_string(), value.string()) << text;
        }
    }
    SkimDocument document;
    ASSERT_TRUE(document.parse("{\"n\":1}"));
    EXPECT_EQ(document.root().find("n")->readable_string(), std::nullopt);
}
