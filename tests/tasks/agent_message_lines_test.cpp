// The exact lines a task's agent is sent (its first message, replies, continues, approvals and
// answers) and the echo each leaves in the task's log. The agent reads these bytes; they must not
// move, whatever writes them.
#include "json/json.h"
#include "sessions/agent_message_records.h"
#include "tasks/run_boundary.h"
#include "tasks/task_cmd.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::tasks;

namespace {

// Keeps what an action writes, in order; the agent always takes its line.
class RecordingHost final : public TaskActionHost {
public:
    std::vector<std::string> log;
    std::vector<std::string> agent;
    // What stage_reply_attachments gives back, whatever the action attached: a case sets it to
    // decide what staging came to.
    std::vector<StagedAttachment> staged;

    Result<void> append_task_log_line(std::string const& line) override
    {
        log.push_back(line);
        return {};
    }
    Result<void> deliver_agent_line(std::string const& line) override
    {
        agent.push_back(line);
        return {};
    }
    void end_task_process() override { }
    // Warnings go into the same list as the log lines, so an unexpected one breaks a case's
    // comparison of the log.
    void warn_task_log(std::string_view text) override { log.push_back("warn: " + std::string(text)); }
    Result<std::string> merge_task(std::string_view, std::string_view) override { return fail("no merge here"); }
    Result<void> discard_task_copy() override { return fail("no discard here"); }
    std::string read_task_log() override { return {}; }
    Result<std::vector<StagedAttachment>> stage_reply_attachments(std::vector<AttachIn> const&) override { return staged; }
};

// The second name has quotes in it, so the expected lines also show escaping inside the nested
// records. Its stored path differs from its name, which shows that the two are written separately.
std::vector<StagedAttachment> two_staged()
{
    return { { "a.png", ".nestrel/attachments/t/a.png", "image", "image/png" },
        { "b \"q\".txt", ".nestrel/attachments/t/b.txt", "text", "text/plain" } };
}

// The same two attachments as JSON. The keys come in alphabetical order, not in the order of the
// struct's fields, and a change to two_staged() has to be made here too.
constexpr std::string_view two_staged_json = R"([{"class":"image","mime":"image/png","name":"a.png","path":".nestrel/attachments/t/a.png"},)"
                                             R"({"class":"text","mime":"text/plain","name":"b \"q\".txt","path":".nestrel/attachments/t/b.txt"}])";

// Puts the array between the two halves of a record: `before` ends with the "attachments" key and
// its colon, `after` starts with the comma.
std::string with_staged(std::string_view before, std::string_view after)
{
    // Appended rather than added with `+`: GCC 12 wrongly sees the `+` of temporaries copy past a
    // string (-Warray-bounds).
    std::string text(before);
    text += two_staged_json;
    text += after;
    return text;
}

}

// The serialised text is compared, not the parsed values, so a change in key order, spacing or
// escaping fails as well.
TEST(AgentMessageLines, TheFirstMessageOfARun)
{
    struct Case {
        std::string prompt;
        std::vector<StagedAttachment> staged;
        std::string line;
    };
    std::vector<Case> const cases = {
        { "do it", {}, R"({"text":"do it","type":"message"})" },
        { "", {}, R"({"text":"","type":"message"})" },
        { "say \"hi\"\n\tthen \\ stop \x01 — ✓ 😀", {}, "{\"text\":\"say \\\"hi\\\"\\n\\tthen \\\\ stop \\u0001 — ✓ 😀\",\"type\":\"message\"}" },
        { "see", two_staged(), with_staged(R"({"attachments":)", R"(,"text":"see","type":"message"})") },
    };
    for (auto const& c : cases)
        EXPECT_EQ(json::to_compact(first_agent_message(c.prompt, c.staged)), c.line) << c.prompt;
}

// Each action leaves two records that differ: the agent's carries what it must act on, the log's
// has a type of its own and may hold more, as the permId of an approval, which the agent is not
// sent.
TEST(AgentMessageLines, EachActionsLineAndItsEcho)
{
    struct Case {
        std::string name;
        ActionReq action;
        std::vector<StagedAttachment> staged;
        std::vector<std::string> agent;
        std::vector<std::string> log;
    };
    // The attachments passed here only have to exist, since the host ignores them and gives back
    // the case's `staged`.
    auto reply = [](std::string text, std::optional<std::string> effort, std::vector<AttachIn> attachments = {}) {
        return ActionReq { action::Reply { std::move(text), std::move(effort), std::move(attachments) } };
    };
    // The choices keep the order given, so { 2, 0 } is written as [2,0]. Typed text is trimmed,
    // the no-break space included, and when nothing is left of it the "other" key is dropped.
    auto answer = [](std::string id, std::vector<std::uint32_t> choice, std::optional<std::string> other) {
        return ActionReq { action::Answer { std::move(id), std::move(choice), std::move(other) } };
    };
    // An attachment in the reply is what drops the effort and adds the "attachments" key, not the
    // outcome of staging: with nothing staged the key is still there, as an empty array.
    std::vector<Case> const cases = {
        { "reply", reply("go on", std::nullopt), {}, { R"({"text":"go on","type":"message"})" },
            { R"({"text":"go on","type":"ostley_user"})" } },
        { "reply with effort", reply("quick \"one\"", "light"), {}, { R"({"effort":"light","text":"quick \"one\"","type":"message"})" },
            { R"({"effort":"light","text":"quick \"one\"","type":"ostley_user"})" } },
        { "reply with attachments drops the effort", reply("look", "full", { AttachIn {} }), two_staged(),
            { with_staged(R"({"attachments":)", R"(,"text":"look","type":"message"})") },
            { with_staged(R"({"attachments":)", R"(,"text":"look","type":"ostley_user"})") } },
        { "reply whose attachments staged nothing", reply("look", "full", { AttachIn {} }), {},
            { R"({"attachments":[],"text":"look","type":"message"})" }, { R"({"attachments":[],"text":"look","type":"ostley_user"})" } },
        { "continue", ActionReq { action::Continue {} }, {}, { R"({"type":"continue"})" }, { R"({"type":"ostley_continue"})" } },
        { "approve", ActionReq { action::Approve { 7, "always" } }, {}, { R"({"answer":"always","type":"approve"})" },
            { R"({"answer":"always","permId":7,"type":"ostley_perm"})" } },
        { "answer with options", answer("d1", { 2, 0 }, std::nullopt), {}, { R"({"choice":[2,0],"id":"d1","type":"answer"})" },
            { R"({"choice":[2,0],"id":"d1","type":"ostley_decision"})" } },
        { "answer typed, trimmed", answer("d\n2", {}, "  my own \u00a0"), {}, { R"({"choice":[],"id":"d\n2","other":"my own","type":"answer"})" },
            { R"({"choice":[],"id":"d\n2","other":"my own","type":"ostley_decision"})" } },
        { "answer whose typed text is blank", answer("d3", { 1 }, " \t"), {}, { R"({"choice":[1],"id":"d3","type":"answer"})" },
            { R"({"choice":[1],"id":"d3","type":"ostley_decision"})" } },
    };
    for (auto const& c : cases) {
        // A new host for each case, so that the lists hold the lines of this action alone.
        RecordingHost host;
        host.staged = c.staged;
        auto outcome = apply_task_action(c.action, true, host);
        ASSERT_TRUE(outcome) << c.name << ": " << outcome.error().message;
        EXPECT_EQ(*outcome, "sent") << c.name;
        // The lists are compared whole, so a line sent or logged twice fails too.
        EXPECT_EQ(host.agent, c.agent) << c.name;
        EXPECT_EQ(host.log, c.log) << c.name;
    }
}

// An ask session's agent is sent the same records: a message of the user's words, and its end.
TEST(AgentMessageLines, AnAskSessionsMessageAndItsEnd)
{
    // With only the text given, the line has no "attachments" or "effort" key, not even an empty
    // one.
    EXPECT_EQ(json::to_compact(sessions::AgentMessage { sessions::agent_message::Message { .text = "why \"x\"?" } }),
        R"({"text":"why \"x\"?","type":"message"})");
    EXPECT_EQ(json::to_compact(sessions::AgentMessage { sessions::agent_message::Exit {} }), R"({"type":"exit"})");
}
