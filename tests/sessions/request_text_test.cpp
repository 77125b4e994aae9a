#include "sessions/request_text.h"

#include <gtest/gtest.h>

using namespace ostley::sessions;

namespace {

constexpr std::string_view KeepGoing = ", so the task may not be finished. Tell the agent to keep going, or give new instructions.";
constexpr std::string_view StoppedEarly = "The agent stopped before finishing. Tell it to keep going, or give new instructions.";

}

TEST(ClipText, CollapsesWhiteSpaceAndCutsAtNinetyCharacters)
{
    EXPECT_EQ(clip_text("  a \n\t b\u00a0\u2003c  "), "a b c");
    std::string ninety(90, 'x');
    EXPECT_EQ(clip_text(ninety), ninety);
    std::string clipped(89, 'x');
    clipped += "\u2026";
    EXPECT_EQ(clip_text(ninety + "y"), clipped);
    // Characters, not bytes, are counted.
    std::string accents;
    for (int i = 0; i < 91; ++i)
        accents += "é";
    EXPECT_EQ(clip_text(accents), accents.substr(0, 89 * 2) + "\u2026");
}

TEST(ToolActivityText, SaysWhatTheToolWants)
{
    std::string long_command(200, 'z');
    struct Case {
        std::string line;
        std::string text;
    };
    Case const cases[] = {
        { R"({"type":"tool","toolName":"bash","input":{"command":"npm   run\n  test\t--watch"}})", "run: npm run test --watch" },
        { R"({"toolName":"bash","input":{"command":")" + long_command + R"("}})", "run: " + std::string(84, 'z') + "\u2026" },
        { R"({"toolName":"shell","input":{"command":"  ","cmd":"make"}})", "run: make" },
        { R"({"toolName":"run_command","input":{"script":"./go.sh"}})", "run: ./go.sh" },
        { R"({"toolName":"bash","input":{}})", "use bash" },
        { R"({"toolName":"bash"})", "use bash" },
        { R"({"toolName":"str_replace","input":{"path":"src/a.rs"}})", "edit src/a.rs" },
        { R"({"toolName":"edit_file","input":{"path":"  ","file_path":"src/b.rs"}})", "edit src/b.rs" },
        { R"({"toolName":"cat","input":{"file":"README.md"}})", "read README.md" },
        { R"({"toolName":"create_file","input":{"filename":"new.txt"}})", "write new.txt" },
        { R"({"toolName":"remove_file","input":{"path":"old.txt"}})", "delete old.txt" },
        { R"({"toolName":"write_file","input":{}})", "use write_file" },
        { R"({"toolName":"Edit","input":{"path":"a"}})", "use Edit" },
        { R"({"toolName":"grep","input":{"pattern":"x"}})", "use grep" },
        { R"({"type":"decision_required","autoAnswer":true,"id":"d1","question":"Which?"})", "use a tool" },
        { R"({"toolName":5})", "use a tool" },
        { "not json", "use a tool" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(tool_activity_text(c.line), c.text) << c.line;
}

TEST(StopReasonText, ExplainsAnUnfinishedTurn)
{
    struct Case {
        std::string_view line;
        std::string text; // "<not>" for not a stop, "<error>" for an error stop
    };
    auto with = [](std::string_view head) { return std::string(head) + std::string(KeepGoing); };
    Case const cases[] = {
        { R"({"type":"turn_done","complete":false,"stopKind":"error","headline":"boom"})", "<error>" },
        { R"({"type":"turn_done","complete":false,"stopKind":"limit","headline":""})", std::string(StoppedEarly) },
        { R"({"type":"turn_done","complete":false})", std::string(StoppedEarly) },
        { R"({"type":"turn_done","complete":false,"headline":"- ran out of time — the task may not be finished."})", with("Ran out of time") },
        { R"({"type":"turn_done","complete":false,"headline":"Hit the step limit. The task is probably not finished."})", with("Hit the step limit") },
        { R"({"type":"turn_done","complete":false,"headline":"** The agent stopped before finishing..."})", std::string(StoppedEarly) },
        { R"({"type":"turn_done","complete":false,"headline":"ßtraße closed"})", with("SStraße closed") },
        { R"({"type":"turn_done","complete":true,"headline":"done"})", "<not>" },
        { R"({"type":"turn_done","headline":"done"})", "<not>" },
        { R"({"type":"turn_done","complete":"false"})", "<not>" },
        { R"({"type":"text","complete":false})", "<not>" },
        { R"(not json)", "<not>" },
    };
    for (auto const& c : cases) {
        auto reason = stop_reason_text(c.line);
        std::string got = std::holds_alternative<NotAStop>(reason) ? "<not>"
            : std::holds_alternative<ErrorStop>(reason)            ? "<error>"
                                                                   : std::get<StopWithText>(reason).text;
        EXPECT_EQ(got, c.text) << c.line;
    }
}

TEST(RequestText, TellsQuestionsFromOffers)
{
    struct Case {
        std::string_view turn;
        std::string expected; // "question: …", "offer: …" or "<none>"
    };
    Case const cases[] = {
        { "Tests pass. Want me to also update the docs?", "offer: Want me to also update the docs?" },
        { "Should I delete the old branch?", "question: Should I delete the old branch?" },
        { "Shall I proceed?", "question: Shall I proceed?" },
        { "Shall I add tests?", "offer: Shall I add tests?" },
        { "All done — would you like me to add a changelog entry?", "offer: All done — would you like me to add a changelog entry?" },
        { "I fixed it, so, do you want a test for it?", "offer: I fixed it, so, do you want a test for it?" },
        { "Which database do you use?", "question: Which database do you use?" },
        { "Run `npm test`?", "question: Run `npm test`?" },
        { "x = 1?", "<none>" },
        { "Is a[0] right?", "<none>" },
        { "Ok?", "<none>" },
        { "**Should we ship it?**", "question: **Should we ship it?**" },
        { "Done. Deploy to prod now?", "question: Deploy to prod now?" },
        { "Does it work?\n```\nShall I add tests?\n```", "question: Does it work?" },
        { "Shall I add tests?\nAll finished.", "<none>" },
        { "```\nonly code?\n```", "<none>" },
        { "", "<none>" },
    };
    for (auto const& c : cases) {
        auto request = request_text(c.turn);
        std::string got = !request ? "<none>" : (request->kind == RequestText::Kind::Offer ? "offer: " : "question: ") + request->text;
        EXPECT_EQ(got, c.expected) << c.turn;
    }
}


TEST(DecisionQuestionText, OnlyForQuestionsTheUserMustAnswer)
{
    EXPECT_EQ(decision_question_text(R"({"type":"decision_required","question":"Pick?"})"), "Pick?");
    EXPECT_EQ(decision_question_text(R"({"type":"decision_required","question":"Pick?","autoAnswer":"yes"})"), "Pick?");
    EXPECT_EQ(decision_question_text(R"({"type":"decision_required","question":"Pick?","autoAnswer":true})"), std::nullopt);
    EXPECT_EQ(decision_question_text(R"({"type":"decision_required","question":7})"), std::nullopt);
    EXPECT_EQ(decision_question_text(R"({"type":"permission","question":"Pick?"})"), std::nullopt);
}
