/*
 * Pins the exact text the JSON writer produces and what the reader makes of given text, down to
 * the line and column in error messages. Values go out through write_compact and write_pretty and
 * come in through parse, whose generic value gives object keys back sorted. The last test joins
 * both sides: ascii_only rewrites a JSON text, and both texts must parse to the same value.
 */
#include "json/json.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ostley::json;

namespace {

// Folds both outcomes into one string, so text that wrongly parses shows as <ok> beside the
// expected message.
std::string parse_error(std::string_view text)
{
    auto v = parse(text);
    return v ? std::string("<ok>") : v.error().message;
}

}

TEST(JsonWriter, StringEscapes)
{
    struct Case {
        std::string in;
        std::string out;
    };
    Case const cases[] = {
        { "a\"b\\c\td\ne", R"("a\"b\\c\td\ne")" },
        { "\x1f", R"("\u001f")" },
        { "\x01\b\f\r", R"("\u0001\b\f\r")" },
        { "é/\x7f", "\"é/\x7f\"" },
        { "", R"("")" },
        { "\x01\"\\\n\x1f\"\"\\x\"", R"("\u0001\"\\\n\u001f\"\"\\x\"")" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(write_compact(Value(c.in)), c.out) << c.in;
}

// Strings are crossed a word at a time: each byte that needs an escape, and some that do not, at
// every place of strings long enough to span words, beside bytes past ASCII.
TEST(JsonWriter, StringEscapesAtEveryPlace)
{
    struct Byte {
        char in;
        std::string_view out;
    };
    Byte const bytes[] = { { '"', "\\\"" }, { '\\', "\\\\" }, { '\n', "\\n" }, { '\0', "\\u0000" }, { '\x1f', "\\u001f" },
        { ' ', " " }, { '!', "!" }, { '\x7f', "\x7f" }, { '\x80', "\x80" }, { '\xff', "\xff" } };
    // Twenty bytes hold two eight-byte words and a four-byte tail, so borders and remainder are
    // both covered.
    for (std::size_t length = 1; length <= 20; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (auto const& byte : bytes) {
                // The other bytes alternate plain ASCII and a two-byte character's bytes.
                std::string in;
                for (std::size_t i = 0; i < length; ++i)
                    in.push_back(i % 3 == 0 ? 'a' : i % 3 == 1 ? '\xc3' : '\xa9');
                // At the last place at + 1 equals the length, for which substr gives an empty
                // string. The replaced byte can split a two-byte character, so the writer must
                // pass the stray half through rather than reject it.
                std::string expected = "\"" + in.substr(0, at) + std::string(byte.out) + in.substr(at + 1) + "\"";
                in[at] = byte.in;
                EXPECT_EQ(write_compact(Value(in)), expected) << "length " << length << " at " << at << " byte " << int(byte.in);
            }
        }
    }
}

TEST(JsonWriter, Floats)
{
    struct Case {
        double in;
        char const* out;
    };
    // A whole number keeps .0 so it reads back as a float. 1e15 and 0.00001 are written out, while
    // 1e16 and 0.000001 take an exponent. 0.1 + 0.2 needs 17 digits to read back to the same
    // double. JSON has no NaN or infinity, so they become null.
    Case const cases[] = {
        { 1.0, "1.0" },
        { 0.25, "0.25" },
        { 0.00001, "0.00001" },
        { 1e15, "1000000000000000.0" },
        { -2.5, "-2.5" },
        { 0.0, "0.0" },
        { -0.0, "-0.0" },
        { 1e16, "1e+16" },
        { 2.5e20, "2.5e+20" },
        { 0.000001, "1e-6" },
        { 1.5e-7, "1.5e-7" },
        { 123456.789, "123456.789" },
        { 0.1 + 0.2, "0.30000000000000004" },
        { 1.7976931348623157e308, "1.7976931348623157e+308" },
        { 5e-324, "5e-324" },
        { NAN, "null" },
        { INFINITY, "null" },
        { -INFINITY, "null" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(write_compact(Value(c.in)), c.out) << c.out;
}

TEST(JsonWriter, Layouts)
{
    auto v = *parse(R"({"version":1,"tasks":[],"m":{},"list":[1,{"a":null}],"s":"x"})");
    EXPECT_EQ(write_compact(v), R"({"list":[1,{"a":null}],"m":{},"s":"x","tasks":[],"version":1})");
    EXPECT_EQ(write_pretty(v), "{\n  \"list\": [\n    1,\n    {\n      \"a\": null\n    }\n  ],\n  \"m\": {},\n  \"s\": \"x\",\n  \"tasks\": [],\n  \"version\": 1\n}");
    EXPECT_EQ(write_pretty(Value::array()), "[]");
    EXPECT_EQ(write_pretty(Value::object()), "{}");
    EXPECT_EQ(write_pretty(Value(3)), "3");
}

TEST(JsonReader, GenericValueSortsKeysLastRepeatWins)
{
    auto v = *parse(R"({"b":1,"a":2,"b":3,"A":0})");
    EXPECT_EQ(write_compact(v), R"({"A":0,"a":2,"b":3})");
}

TEST(JsonReader, Numbers)
{
    // 2^64 - 1 is the largest integer kept; one more becomes a float, not an error. -0 is a float
    // because an integer would lose the sign. 1e-400 underflows to zero, whereas 1e999 is refused
    // as out of range.
    EXPECT_EQ(parse("18446744073709551615")->kind(), Kind::PosInt);
    EXPECT_EQ(parse("-9223372036854775808")->as_i64(), INT64_MIN);
    EXPECT_EQ(parse("18446744073709551616")->kind(), Kind::Float);
    EXPECT_EQ(parse("-0")->kind(), Kind::Float);
    EXPECT_EQ(parse("1e-400")->as_f64(), 0.0);
    EXPECT_EQ(parse("2.5E+3")->as_f64(), 2500.0);
}

TEST(JsonReader, SyntaxErrors)
{
    struct Case {
        std::string text;
        char const* error;
    };
    Case const cases[] = {
        { "", "EOF while parsing a value at line 1 column 0" },
        { "[1,2", "EOF while parsing a list at line 1 column 4" },
        { "{\"a\":1", "EOF while parsing an object at line 1 column 6" },
        { "\"abc", "EOF while parsing a string at line 1 column 4" },
        { "{\"a\" 1}", "expected `:` at line 1 column 6" },
        { "[1 2]", "expected `,` or `]` at line 1 column 4" },
        { "{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8" },
        { "tru", "EOF while parsing a value at line 1 column 3" },
        { "trux", "expected ident at line 1 column 4" },
        { "x", "expected value at line 1 column 1" },
        { "\"\\x\"", "invalid escape at line 1 column 3" },
        { "01", "invalid number at line 1 column 2" },
        { "-a", "invalid number at line 1 column 2" },
        { "1.x", "invalid number at line 1 column 3" },
        { "1e999", "number out of range at line 1 column 5" },
        { "\"\xff\"", "invalid unicode code point at line 1 column 2" },
        { "\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2" },
        { "\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3" },
        { "{1:2}", "key must be a string at line 1 column 2" },
        { "\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7" },
        { "\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8" },
        { "\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13" },
        { "\"\\u12\"", "invalid escape at line 1 column 6" },
        { "[1,]", "trailing comma at line 1 column 4" },
        { "{\"a\":1,}", "trailing comma at line 1 column 8" },
        { "{\"a\":1}x", "trailing characters at line 1 column 8" },
        { "[1]\n\n  ]", "trailing characters at line 3 column 3" },
        { "\xef\xbb\xbf{}", "expected value at line 1 column 1" },
        { "NaN", "expected value at line 1 column 1" },
        { "[1] // c", "trailing characters at line 1 column 5" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

TEST(JsonReader, SurrogatePairsAndEscapes)
{
    EXPECT_EQ(parse(R"("\ud83d\ude00\u00e9\/")")->as_string(), "\xf0\x9f\x98\x80\xc3\xa9/");
}

TEST(JsonReader, NestingLimit)
{
    auto nested = [](int depth) { return std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']'); };
    EXPECT_TRUE(parse(nested(127)).has_value());
    // The 128th open bracket is refused when met. The run of 100000 reports that same column, so
    // reading stops there instead of recursing on until the stack gives out.
    EXPECT_EQ(parse_error(nested(128)), "recursion limit exceeded at line 1 column 128");
    EXPECT_EQ(parse_error(std::string(100000, '[')), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonWriter, AsciiOnlyReadsBackTheSame)
{
    struct Case {
        std::string text;
        std::string ascii;
    };
    // Escapes already in the text stay as they are. The last row holds borders: 07ff is the last
    // two-byte character, 0800 the first of three bytes, and ffff the last without a surrogate
    // pair.
    Case const cases[] = {
        { R"({"a":"plain \"q\" \\n"})", R"({"a":"plain \"q\" \\n"})" },
        { "[\"é ✓\",\"x\"]", R"(["\u00e9 \u2713","x"])" },
        { "{\"k\":\"😀!\"}", R"({"k":"\ud83d\ude00!"})" },
        { "[\"\u07ff\u0800\uffff\"]", R"(["\u07ff\u0800\uffff"])" },
    };
    for (auto const& c : cases) {
        auto const ascii = ascii_only(c.text);
        EXPECT_EQ(ascii, c.ascii);
        auto original = parse(c.text);
        auto back = parse(ascii);
        ASSERT_TRUE(original && back) << c.text;
        EXPECT_EQ(write_compact(*back), write_compact(*original));
    }
}
