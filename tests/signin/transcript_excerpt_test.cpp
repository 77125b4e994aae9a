#include "signin/transcript_excerpt.h"

#include "fixtures.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

using namespace ostley;
using namespace ostley::signin;

namespace {

constexpr std::string_view not_transcript = "not a Claude Code or Codex transcript";

class TranscriptExcerptTest : public ostley::testing::SigninTest {
protected:
    void SetUp() override
    {
        SigninTest::SetUp();
        claude = home() / ".claude" / "projects";
        codex = home() / ".codex" / "sessions";
        std::filesystem::create_directories(claude / "p");
        std::filesystem::create_directories(codex / "2025");
        sources = { { "claude", claude }, { "codex", codex } };
    }

    std::filesystem::path touch(std::filesystem::path const& path)
    {
        std::ofstream(path) << "{}\n";
        return path;
    }

    Result<std::string> excerpt(std::filesystem::path const& path)
    {
        return transcript_excerpt(path.string(), sources, [this](std::string_view source, std::filesystem::path const& file) {
            read_as = std::string(source);
            read_path = file;
            return messages;
        });
    }

    static std::vector<json::Value> short_messages(int count)
    {
        std::vector<json::Value> out;
        for (int i = 0; i < count; ++i)
            out.push_back(json::Value(json::Object { { "role", i % 2 ? "assistant" : "user" }, { "text", fmt::format("m{}", i) } }));
        return out;
    }

    std::filesystem::path claude, codex;
    std::vector<TranscriptSource> sources;
    std::vector<json::Value> messages;
    std::string read_as;
    std::filesystem::path read_path;
};

std::string conversation(std::string_view excerpt)
{
    auto start = excerpt.find(":\n\n") + 3;
    auto end = excerpt.rfind("\n\nTask: ");
    return std::string(excerpt.substr(start, end - start));
}

}

TEST_F(TranscriptExcerptTest, OnlyJsonlFilesInsideARootAreRead)
{
    auto inside = touch(codex / "2025" / "s.jsonl");
    ASSERT_TRUE(excerpt(inside));
    EXPECT_EQ(read_as, "codex");
    EXPECT_EQ(read_path, std::filesystem::canonical(inside));

    std::filesystem::create_symlink(inside, claude / "p" / "link.jsonl");
    touch(claude / "p" / "s.json");
    touch(claude / "p" / "s.JSONL");
    std::filesystem::create_directories(claude / "p" / "dir.jsonl");
    touch(home() / "outside.jsonl");
    std::filesystem::create_directories(home() / ".claude" / "projects-other");
    touch(home() / ".claude" / "projects-other" / "s.jsonl");
    for (auto const& path : {
             claude / "p" / "link.jsonl",
             claude / "p" / "s.json",
             claude / "p" / "s.JSONL",
             claude / "p" / "dir.jsonl",
             claude / "p" / "missing.jsonl",
             claude / ".." / ".." / "outside.jsonl",
             home() / ".claude" / "projects-other" / "s.jsonl",
         }) {
        auto refused = excerpt(path);
        ASSERT_FALSE(refused) << path;
        EXPECT_EQ(refused.error().message, not_transcript);
    }
    EXPECT_EQ(transcript_excerpt(inside.string(), {}, [](auto, auto const&) { return std::vector<json::Value> {}; }).error().message, not_transcript);
}

TEST_F(TranscriptExcerptTest, TheWholeTextForAShortConversation)
{
    messages = short_messages(2);
    auto text = excerpt(touch(claude / "p" / "s.jsonl"));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
        "Continue where a previous Claude Code session in this folder left off.\n\n"
        "Its most recent conversation (secrets redacted):\n\n"
        "User: m0\n\nAssistant: m1\n\n"
        "Task: Continue where the previous session left off.");
    messages.clear();
    EXPECT_EQ(conversation(*excerpt(touch(codex / "e.jsonl"))), "");
    EXPECT_TRUE(excerpt(codex / "e.jsonl")->starts_with("Continue where a previous Codex session"));
}

TEST_F(TranscriptExcerptTest, BoundsMessagesCharactersAndBytes)
{
    auto path = touch(claude / "p" / "s.jsonl");
    struct Case {
        std::vector<json::Value> messages;
        std::size_t lines;
        bool marker;
    };
    auto long_message = [](std::size_t n) { return json::Value(json::Object { { "role", "user" }, { "text", std::string(n, 'x') } }); };
    std::vector<Case> cases;
    cases.push_back({ short_messages(12), 12, false });
    cases.push_back({ short_messages(31), 30, true });
    cases.push_back({ std::vector<json::Value>(5, long_message(9000)), 5, false });
    // Cut lines are 1,522 bytes ("User: ", 1,500 characters, " … (truncated)"): 15 fit.
    cases.push_back({ std::vector<json::Value>(20, long_message(2000)), 15, true });
    for (auto const& c : cases) {
        messages = c.messages;
        auto text = *excerpt(path);
        auto body = conversation(text);
        std::size_t lines = 1;
        for (std::size_t at = body.find("\n\n"); at != std::string::npos; at = body.find("\n\n", at + 2))
            ++lines;
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(text.find(" (truncated) \u2014 older messages omitted:") != std::string::npos, c.marker);
    }
    messages = short_messages(31);
    EXPECT_TRUE(conversation(*excerpt(path)).starts_with("Assistant: m1\n\n"));
}

TEST_F(TranscriptExcerptTest, ALineThatDoesNotFitEndsTheWalk)
{
    // Lines of 1,511 bytes: the 15 newest fit (22,695 bytes with separators), the 16th would pass
    // 24,000, and the short oldest line, which would still fit, is not looked at.
    messages.push_back(json::Value(json::Object { { "role", "user" }, { "text", "old" } }));
    for (int i = 0; i < 16; ++i)
        messages.push_back(json::Value(json::Object { { "role", "assistant" }, { "text", std::string(1500, 'y') } }));
    auto text = *excerpt(touch(claude / "p" / "s.jsonl"));
    auto body = conversation(text);
    EXPECT_EQ(body.size(), 15 * 1511 + 14 * 2u);
    EXPECT_EQ(body.find("User: old"), std::string::npos);
    EXPECT_NE(text.find("(truncated) \u2014 older messages omitted"), std::string::npos);
}

TEST(TranscriptLine, LabelsAndTrims)
{
    struct Case {
        json::Value message;
        std::string line;
    } const cases[] = {
        { json::Value(json::Object { { "role", "user" }, { "text", "  hi \n" } }), "User: hi" },
        { json::Value(json::Object { { "role", "User" }, { "text", "hi" } }), "Assistant: hi" },
        { json::Value(json::Object { { "role", "system" }, { "text", "s" } }), "Assistant: s" },
        { json::Value(json::Object { { "role", 3 }, { "text", 4 } }), "Assistant: " },
        { json::Value(json::Object {}), "Assistant: " },
        { json::Value(json::Object { { "role", "user" }, { "text", std::string(1500, 'a') } }), "User: " + std::string(1500, 'a') },
        { json::Value(json::Object { { "role", "user" }, { "text", std::string(1501, 'a') } }), "User: " + std::string(1500, 'a') + " \u2026 (truncated)" },
        { json::Value(json::Object { { "role", "user" }, { "text", fmt::format("{:\u00e9<1501}", "") } }), "User: " + fmt::format("{:\u00e9<1500}", "") + " \u2026 (truncated)" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(transcript_line(c.message), c.line);
}
