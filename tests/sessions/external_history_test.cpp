#include "sessions/external_history.h"

#include "sessions/session_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace ostley;
using namespace ostley::sessions;

namespace {

json::Value claude_line(std::string const& role, json::Value content)
{
    return object({ { "type", role }, { "message", object({ { "role", role }, { "content", std::move(content) } }) } });
}

json::Value codex_line(std::string const& type, json::Value payload) { return object({ { "type", type }, { "payload", std::move(payload) } }); }

std::vector<TranscriptEntry> read_transcript(std::filesystem::path const& path)
{
    auto parsed = json::from_text<std::vector<TranscriptEntry>>(read_external_transcript(path.string()));
    EXPECT_TRUE(parsed);
    return parsed ? *parsed : std::vector<TranscriptEntry> {};
}

// A file of `size` bytes: filler lines that parse as JSON but carry no message, then `tail`.
void write_padded(std::filesystem::path const& path, std::size_t size, std::string const& tail)
{
    std::string filler_line = "{\"type\":\"progress\",\"pad\":\"" + std::string(1000, 'p') + "\"}\n";
    std::string text;
    text.reserve(size);
    while (text.size() + filler_line.size() + tail.size() < size)
        text += filler_line;
    text += tail;
    SessionHome::write(path, text);
}

std::string message_lines(int count, int from = 0)
{
    std::string text;
    for (int i = from; i < from + count; ++i)
        text += json::write_compact(claude_line(i % 2 ? "assistant" : "user", "message " + std::to_string(i))) + "\n";
    return text;
}

}

TEST(ExternalTranscript, ReadsOnlyRegularJsonlFilesInsideARoot)
{
    SessionHome home;
    auto session = SessionHome::write_lines(home.claude() / "-p/s.jsonl", { claude_line("user", "hello") });
    SessionHome::write_lines(home.claude() / "-p/s.json", { claude_line("user", "hello") });
    SessionHome::write_lines(home.home() / "outside.jsonl", { claude_line("user", "outside") });
    std::filesystem::create_symlink(session, home.claude() / "-p/link.jsonl");
    std::filesystem::create_symlink(home.home(), home.claude() / "-p/escape");
    ::mkfifo((home.claude() / "-p/fifo.jsonl").c_str(), 0600);

    EXPECT_EQ(read_transcript(session).size(), 1u);
    for (auto path : { home.claude() / "-p/s.json", home.home() / "outside.jsonl", home.claude() / "-p/link.jsonl",
             home.claude() / "-p/escape/outside.jsonl", home.claude() / "-p/fifo.jsonl", home.claude() / "-p/../../outside.jsonl",
             home.claude() / "-p/missing.jsonl", home.claude() / "-p" })
        EXPECT_EQ(read_external_transcript(path.string()), "[]") << path;

    // The root that holds the file chooses the format, and each root stands on its own.
    std::filesystem::remove_all(home.claude());
    auto codex = SessionHome::write_lines(home.codex() / "2025/01/02/r.jsonl",
        { codex_line("response_item", object({ { "type", "message" }, { "role", "assistant" }, { "content", "hi" } })) });
    auto read = read_transcript(codex);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].text, "hi");
}

TEST(ExternalTranscript, TurnsEachToolsLinesIntoEntries)
{
    SessionHome home;
    auto claude = SessionHome::write_lines(home.claude() / "-p/c.jsonl", {
        claude_line("user", "<command-name>/clear</command-name>"),
        claude_line("assistant", array({ object({ { "type", "tool_result" }, { "content", "x" } }) })),
        claude_line("critic", array({ object({ { "type", "text" }, { "text", "a" } }), object({ { "type", "text" }, { "text", "b" } }) })),
        object({ { "message", object({ { "content", "no role" } }) } }),
    });
    auto got = read_transcript(claude);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text, "<command-name>/clear</command-name>"); // shown from Claude Code
    EXPECT_EQ(got[1].role, "critic");
    EXPECT_EQ(got[1].text, "a b");

    auto codex = SessionHome::write_lines(home.codex() / "r.jsonl", {
        codex_line("response_item", object({ { "type", "reasoning" }, { "role", "assistant" }, { "content", "no" } })),
        codex_line("message", object({ { "content", "no role means the user" } })),
        codex_line("message", object({ { "role", "user" }, { "content", "<environment_context>" } })),
        codex_line("message", object({ { "role", "system" }, { "content", "other roles are left out" } })),
        codex_line("event_msg", object({ { "role", "user" }, { "content", "not a message" } })),
        codex_line("response_item", object({ { "type", "message" }, { "role", "assistant" }, { "content", array({ object({ { "type", "output_text" }, { "text", "done" } }) }) } })),
    });
    auto codex_entries = read_transcript(codex);
    ASSERT_EQ(codex_entries.size(), 2u);
    EXPECT_EQ(codex_entries[0].role, "user");
    EXPECT_EQ(codex_entries[0].text, "no role means the user");
    EXPECT_EQ(codex_entries[1].text, "done");
}

TEST(ExternalTranscript, ReadsTheTailOfALargeFileAndCapsEveryEntry)
{
    SessionHome home;
    auto large = home.claude() / "-p/large.jsonl";
    write_padded(large, 20 * 1024 * 1024, message_lines(350));
    auto entries = read_transcript(large);
    ASSERT_EQ(entries.size(), 201u);
    EXPECT_EQ(entries[0].text, "(truncated) \u2014 showing only the most recent part of a very large transcript");
    EXPECT_EQ(entries[1].text, "message 150");
    EXPECT_EQ(entries.back().text, "message 349");

    auto medium = home.claude() / "-p/medium.jsonl";
    write_padded(medium, 1024 * 1024, message_lines(350));
    entries = read_transcript(medium);
    ASSERT_EQ(entries.size(), 200u);
    EXPECT_EQ(entries[0].text, "message 150");

    auto overlong = home.claude() / "-p/overlong.jsonl";
    std::string huge = json::write_compact(claude_line("user", std::string(2 * 1024 * 1024, 'h')));
    SessionHome::write(overlong, message_lines(1) + huge + "\n" + message_lines(1, 1));
    entries = read_transcript(overlong);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].role, "assistant");
    EXPECT_EQ(entries[1].text, "(truncated) \u2014 a very large entry was skipped");

    // Redaction comes before the cut, so a key across the 20,000th character still goes.
    auto texts = home.claude() / "-p/texts.jsonl";
    std::string secret = std::string(19'985, 'a') + " sk-ant-abcdefghijklmnopqrstuvwxyz";
    SessionHome::write_lines(texts, { claude_line("user", std::string(25'000, 'b')), claude_line("user", std::string(20'000, 'c')), claude_line("user", secret) });
    entries = read_transcript(texts);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].text, std::string(20'000, 'b') + " \u2026 (truncated)");
    EXPECT_EQ(entries[1].text, std::string(20'000, 'c'));
    EXPECT_TRUE(entries[2].text == std::string(19'985, 'a') + " [REDACTED]");
}

TEST(TruncateMarked, CountsCharacters)
{
    EXPECT_EQ(truncate_marked("\u00e9\u00e9\u00e9", 3), "\u00e9\u00e9\u00e9");
    EXPECT_EQ(truncate_marked("\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9 \u2026 (truncated)");
    EXPECT_EQ(truncate_marked("", 0), "");
}
