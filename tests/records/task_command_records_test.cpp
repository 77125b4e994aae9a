// The request of `task_command`, read as the command's argument.
#include "read_errors.h"
#include "tasks/task_command_records.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::tasks;
using ostley::records_test::read_value;
using ostley::records_test::value_error;

namespace {

// A text and its expected result. There is no column in these messages, because the argument is
// parsed to a generic value before the record is read from it.
struct Case {
    std::string text;
    std::string error;
};

}

TEST(TaskCommandRecords, ActionsThatRead)
{
    // Stop has no fields, so the extra text and x are skipped in the object form. In the array
    // form an extra item is an error instead, as the error rows below show.
    auto stop = read_value<ActionReq>(R"({"kind":"stop","text":"ignored","x":[1]})");
    EXPECT_TRUE(std::holds_alternative<action::Stop>(stop));
    EXPECT_TRUE(std::holds_alternative<action::Stop>(read_value<ActionReq>(R"(["stop"])")));
    EXPECT_TRUE(std::holds_alternative<action::Discard>(read_value<ActionReq>(R"({"kind":"discard"})")));
    EXPECT_TRUE(std::holds_alternative<action::Continue>(read_value<ActionReq>(R"(["continue"])")));

    // The kind may come after the fields it decides on, so the reader must find the tag before it
    // reads the rest. std::get throws if another variant was chosen, which fails the test.
    auto reply = std::get<action::Reply>(read_value<ActionReq>(R"({"text":"go on","kind":"reply"})"));
    EXPECT_EQ(reply.text, "go on");
    EXPECT_FALSE(reply.effort);
    EXPECT_TRUE(reply.attachments.empty());

    // The four attachments show the forms one can take: an object, an array that stops after path,
    // an empty array and an empty object. The last two read as well, so no field of an attachment
    // is required.
    reply = std::get<action::Reply>(read_value<ActionReq>(
        R"({"kind":"reply","text":"t","effort":"full","attachments":[{"path":"/a.png"},["n.txt"],[],{}]})"));
    EXPECT_EQ(reply.effort, "full");
    // The size is asserted first because the lines below use indexes up to 3.
    ASSERT_EQ(reply.attachments.size(), 4u);
    EXPECT_EQ(reply.attachments[0].path, "/a.png");
    EXPECT_EQ(reply.attachments[1].path, "n.txt");
    EXPECT_FALSE(reply.attachments[3].data_b64);

    // Only decisionId is required. A missing choice becomes an empty list and a missing other
    // stays empty.
    auto answer = std::get<action::Answer>(read_value<ActionReq>(R"({"kind":"answer","decisionId":"d1"})"));
    EXPECT_TRUE(answer.choice.empty());
    EXPECT_FALSE(answer.other);
    // After the tag the values go to decisionId, choice and other in that order. The null fills
    // the place of other and leaves it empty.
    answer = std::get<action::Answer>(read_value<ActionReq>(R"(["answer","d1",[0,2],null])"));
    EXPECT_EQ(answer.choice, (std::vector<std::uint32_t> { 0, 2 }));

    auto merge
        = std::get<action::Merge>(read_value<ActionReq>(R"({"kind":"merge","revision":7,"head":"h","base":"b"})"));
    EXPECT_EQ(merge.revision, 7u);
    // The tag is followed by permId and then answer, so the 3 becomes perm_id and the word becomes
    // the answer.
    auto approve = std::get<action::Approve>(read_value<ActionReq>(R"(["approve",3,"allow"])"));
    EXPECT_EQ(approve.perm_id, 3u);
    EXPECT_EQ(approve.answer, "allow");

    // The forms can be mixed: the request is an array here, while the action inside it is an
    // object.
    auto req = read_value<TaskCommandReq>(R"(["t1","r1",{"kind":"stop"}])");
    EXPECT_EQ(req.task_id, "t1");
    EXPECT_TRUE(std::holds_alternative<action::Stop>(req.action));
    // requestId must be present, but an empty string is accepted by the reader.
    req = read_value<TaskCommandReq>(R"({"taskId":"t1","requestId":"","action":{"kind":"continue"}})");
    EXPECT_EQ(req.request_id, "");
}

TEST(TaskCommandRecords, ActionReaderErrors)
{
    // The tag does not count in the array form's lengths. ["stop",1] therefore has length 1 where
    // 0 is expected, and ["approve",1] stops at length 1 because answer is missing. Values are
    // read before the excess is noticed: ["approve","x",1,2] fails on "x", not on its length. When
    // several fields are missing, the first declared one is named, so a merge without revision and
    // base reports revision. A choice must fit a u32, whose largest value is 4294967295, one below
    // the number tried here.
    Case const cases[] = {
        { R"("stop")", "invalid type: string \"stop\", expected internally tagged enum ActionReq" },
        { "null", "invalid type: null, expected internally tagged enum ActionReq" },
        { "{}", "missing field `kind`" },
        { "[]", "missing field `kind`" },
        { R"({"kind":5})", "invalid type: integer `5`, expected variant identifier" },
        { R"([5])", "invalid type: integer `5`, expected variant identifier" },
        { R"({"kind":"Reply","text":"t"})",
            "unknown variant `Reply`, expected one of `reply`, `continue`, `approve`, `answer`, `stop`, `merge`, "
            "`discard`" },
        { R"({"kind":"reply"})", "missing field `text`" },
        { R"({"kind":"reply","text":"t","effort":null,"attachments":null})",
            "invalid type: null, expected a sequence" },
        { R"({"kind":"reply","text":"t","effort":1})", "invalid type: integer `1`, expected a string" },
        { R"({"kind":"reply","text":"t","attachments":["a.png"]})",
            "invalid type: string \"a.png\", expected struct AttachIn" },
        { R"({"kind":"reply","text":"t","attachments":[{"path":3}]})", "invalid type: integer `3`, expected a string" },
        // An attachment inside an action runs too long against its own three fields.
        { R"({"kind":"reply","text":"t","attachments":[["a","b","c","d"]]})",
            "invalid length 4, expected 3 elements in sequence" },
        { R"({"kind":"approve","answer":"allow"})", "missing field `permId`" },
        { R"({"kind":"approve","permId":-1,"answer":"allow"})", "invalid value: integer `-1`, expected u64" },
        { R"({"kind":"approve","permId":1.5,"answer":"allow"})", "invalid type: floating point `1.5`, expected u64" },
        { R"({"kind":"answer","decisionId":"d","choice":null})", "invalid type: null, expected a sequence" },
        { R"({"kind":"answer","decisionId":"d","choice":[4294967296]})",
            "invalid value: integer `4294967296`, expected u32" },
        { R"({"kind":"answer","decisionId":"d","choice":[-1]})", "invalid value: integer `-1`, expected u32" },
        { R"({"kind":"answer","choice":[0]})", "missing field `decisionId`" },
        { R"({"kind":"merge","revision":1,"head":"h"})", "missing field `base`" },
        { R"({"kind":"merge","head":"h"})", "missing field `revision`" },
        // The array form: a tag word, then the variant's fields.
        { R"(["stop",1])", "invalid length 1, expected 0 elements in sequence" },
        { R"(["reply"])", "invalid length 0, expected struct variant ActionReq::Reply with 3 elements" },
        { R"(["reply","t",null,[],"x"])", "invalid length 4, expected 3 elements in sequence" },
        { R"(["reply","t",null,[["a","b","c","d"]]])", "invalid length 4, expected 3 elements in sequence" },
        { R"(["answer"])", "invalid length 0, expected struct variant ActionReq::Answer with 3 elements" },
        { R"(["approve",1])", "invalid length 1, expected struct variant ActionReq::Approve with 2 elements" },
        { R"(["approve","x",1,2])", "invalid type: string \"x\", expected u64" },
        { R"(["approve",1,"allow",2])", "invalid length 3, expected 2 elements in sequence" },
        { R"(["merge",1,"h"])", "invalid length 2, expected struct variant ActionReq::Merge with 3 elements" },
        { R"(["jump"])",
            "unknown variant `jump`, expected one of `reply`, `continue`, `approve`, `answer`, `stop`, `merge`, "
            "`discard`" },
    };
    // value_error puts "<parse> " before the message when a text is not JSON at all, so a typing
    // slip in a row cannot pass for an error of the record reader.
    for (auto const& c : cases)
        EXPECT_EQ(value_error<ActionReq>(c.text), c.error) << c.text;
}

TEST(TaskCommandRecords, RequestReaderErrors)
{
    // Missing keys are reported in declared order, so a request with only an action names taskId
    // before requestId. This is separate from the byte order in which present keys are read. An
    // array of two items lacks the action at index 2, while four items are one too many and get
    // the wording for excess items.
    Case const cases[] = {
        { R"({"taskId":"t1","requestId":"r","action":{"kind":"stop"}})", "<ok>" },
        { R"({"taskId":"t1","action":{"kind":"stop"}})", "missing field `requestId`" },
        { R"({"action":{"kind":"stop"}})", "missing field `taskId`" },
        { R"({"taskId":"t1","requestId":"r"})", "missing field `action`" },
        { R"({"taskId":1,"requestId":"r","action":{"kind":"stop"}})", "invalid type: integer `1`, expected a string" },
        // Keys are visited in byte order: `action` before `taskId`.
        { R"({"taskId":1,"requestId":"r","action":{"kind":"Stop"}})",
            "unknown variant `Stop`, expected one of `reply`, `continue`, `approve`, `answer`, `stop`, `merge`, "
            "`discard`" },
        { R"({"taskId":"t1","requestId":"r","action":"stop"})",
            "invalid type: string \"stop\", expected internally tagged enum ActionReq" },
        { R"(["t1","r"])", "invalid length 2, expected struct TaskCommandReq with 3 elements" },
        { R"(["t1","r",{"kind":"stop"},4])", "invalid length 4, expected fewer elements in array" },
        { R"("t1")", "invalid type: string \"t1\", expected struct TaskCommandReq" },
    };
    // The row "<ok>" goes through the same comparison as the errors, which shows that the other
    // rows fail for the one thing they change.
    for (auto const& c : cases)
        EXPECT_EQ(value_error<TaskCommandReq>(c.text), c.error) << c.text;
}
