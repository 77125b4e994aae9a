#include "log_fixture.h"

#include "json/reader.h"
#include "json/writer.h"
#include "platform/crypto.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace ostley;
using Lines = std::vector<std::string>;

namespace {

std::string write_line(std::string const& path, std::string const& content, std::string const& tool = "write_file")
{
    json::Value input = json::Value::object();
    input.set("path", path);
    input.set("content", content);
    json::Value event = json::Value::object();
    event.set("type", "tool");
    event.set("name", tool);
    event.set("input", std::move(input));
    return json::write_compact(event);
}

std::string edit_line(std::string const& path, std::string const& old_text, std::string const& new_text)
{
    return fmt::format(R"({{"type":"tool","name":"str_replace","input":{{"file_path":"{}","old_str":"{}","new_str":"{}"}}}})", path, old_text,
        new_text);
}

std::string bash_line(std::string const& command)
{
    return fmt::format(R"({{"type":"tool","name":"bash","input":{{"command":"{}"}}}})", command);
}

json::Value input_of(std::string const& line)
{
    return *json::parse(line)->find("input");
}

bool stripped(std::string const& line)
{
    auto input = input_of(line);
    return !input.find("content") && !input.find("old_str") && input.find("content_bytes");
}

std::uint64_t shown_size(std::string const& line)
{
    return input_of(line).find("content_bytes")->as_u64();
}

}

TEST(ViewFiles, AWholeWriteSupersedesTheEarlierOnes)
{
    auto view = view_of({ write_line("app.js", "one"), write_line("app.js", "two!") });
    ASSERT_EQ(view.lines.size(), 2u);
    EXPECT_TRUE(stripped(view.lines[0]));
    EXPECT_EQ(input_of(view.lines[0]).find("content_sha256")->as_string(), platform::sha256_hex("one"));
    EXPECT_EQ(shown_size(view.lines[0]), 3u);
    EXPECT_EQ(input_of(view.lines[1]).find("content")->as_string(), "two!");
}

TEST(ViewFiles, ContentTooLargeToHoldIsStrippedAtOnce)
{
    auto view = view_of({ write_line("big.js", std::string(0xC000, 'x')), write_line("bigger.js", std::string(0xC001, 'x')) });
    EXPECT_FALSE(stripped(view.lines[0]));
    EXPECT_TRUE(stripped(view.lines[1]));
    EXPECT_EQ(shown_size(view.lines[1]), 49153u);
}

TEST(ViewFiles, SizesAreUtf16Units)
{
    auto view = view_of({ write_line("e.js", "\u00e9\u00e9"), write_line("e.js", "x") });
    EXPECT_EQ(shown_size(view.lines[0]), 2u);
}

TEST(ViewFiles, TheFortyFirstFileReleasesTheFirst)
{
    Lines log;
    for (int i = 0; i < 41; ++i)
        log.push_back(write_line(fmt::format("f{}.js", i), "code"));
    log.insert(log.begin(), write_line("README.md", "# doc"));
    for (int i = 0; i < 45; ++i)
        log.push_back(write_line(fmt::format("g{}.py", i), "code"));
    auto view = view_of(log);
    EXPECT_FALSE(stripped(view.lines[0])) << "a prose document keeps its text";
    EXPECT_TRUE(stripped(view.lines[1]));
    EXPECT_TRUE(stripped(view.lines[46]));
    EXPECT_FALSE(stripped(view.lines.back()));
}

TEST(ViewFiles, EditsOfAHeldFile)
{
    auto view = view_of({
        write_line("a.js", "let a = 1;"),
        edit_line("a.js", "1", "22"),
        edit_line("a.js", "missing", "x"),
        edit_line("b.js", "x", "y"),
    });
    ASSERT_EQ(view.lines.size(), 4u);
    EXPECT_FALSE(stripped(view.lines[0]));
    EXPECT_FALSE(stripped(view.lines[1]));
    EXPECT_FALSE(stripped(view.lines[2])) << "an edit whose old text is absent waits with the held content";
    EXPECT_TRUE(stripped(view.lines[3])) << "an edit of a file the view does not hold";

    // Writing a.js again releases all three, each with the size it had.
    auto again = view_of({
        write_line("a.js", "let a = 1;"),
        edit_line("a.js", "1", "22"),
        edit_line("a.js", "missing", "x"),
        write_line("a.js", "new"),
    });
    EXPECT_EQ(shown_size(again.lines[0]), 10u);
    EXPECT_EQ(shown_size(again.lines[1]), 11u);
    EXPECT_EQ(shown_size(again.lines[2]), 11u);
    EXPECT_FALSE(stripped(again.lines[3]));
}

TEST(ViewFiles, AnEditThatCannotBeAppliedShowsTheReportedSizeElseTheLastKnown)
{
    auto view = view_of({
        R"({"type":"tool","name":"edit","input":{"path":"big.js","old_str":"a","new_str":"b","content_bytes":4096}})",
        R"({"type":"tool_progress","name":"edit_file","path":"small.js","bytes":7})",
        R"({"type":"tool","name":"edit_file","input":{"path":"small.js","old_str":"a","new_str":"b"}})",
    });
    EXPECT_TRUE(stripped(view.lines[0]));
    EXPECT_EQ(shown_size(view.lines[0]), 4096u);
    EXPECT_EQ(shown_size(view.lines[2]), 7u);
}

TEST(ViewFiles, PlainRmReleasesTheFiles)
{
    auto view = view_of({
        write_line("build", "b"),
        write_line("dist", "d"),
        write_line("keep", "k"),
        bash_line("rm a && rm keep"),
        bash_line("rm *.tmp keep?"),
        bash_line("rm -rf build dist"),
    });
    EXPECT_TRUE(stripped(view.lines[0]));
    EXPECT_TRUE(stripped(view.lines[1]));
    EXPECT_FALSE(stripped(view.lines[2]));
    EXPECT_EQ(shown_size(view.lines[0]), 1u);
}

TEST(ViewFiles, AWriteWithoutContentAndProgressSizes)
{
    auto view = view_of({
        write_line("x.js", "abc"),
        R"({"type":"tool_progress","name":"write_file","path":"x.js","bytes":12.7})",
        R"({"type":"tool","name":"create_file","input":{"path":"x.js"}})",
    });
    EXPECT_TRUE(stripped(view.lines[0]));
    EXPECT_EQ(shown_size(view.lines[0]), 3u);
    EXPECT_EQ(view.lines[2], R"({"type":"tool","name":"create_file","input":{"path":"x.js"}})");
}
