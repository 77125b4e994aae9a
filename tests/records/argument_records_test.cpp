// Record arguments of commands, read from the value the page sent.
#include "actions/deploy_args_records.h"
#include "analysis/export_args_records.h"
#include "hygiene/hygiene_args_records.h"
#include "preview/desktop_args_records.h"
#include "read_errors.h"
#include "tasks/task_args_records.h"

#include <gtest/gtest.h>

using namespace ostley;
using ostley::records_test::read_value;
using ostley::records_test::value_error;

namespace {

// A JSON text and the message reading it must give, where "<ok>" stands for a text that is read
// without an error.
struct Case {
    std::string text;
    std::string error;
};

// T appears in no parameter, so each call has to name it. The JSON text is added to a failure to
// show which row broke.
template<typename T> void expect_errors(std::initializer_list<Case> cases)
{
    for (auto const& c : cases)
        EXPECT_EQ(value_error<T>(c.text), c.error) << c.text;
}

// The members a TaskSpec cannot do without, written without the braces around them so that a case
// can append further members before closing the object.
constexpr std::string_view five = R"("taskId":"t1","prompt":"p","cwd":"/c","permMode":"auto","isolation":"worktree")";

}

TEST(ArgumentRecords, TaskSpec)
{
    // In a format string doubled braces stand for single ones, so this gives the five members
    // inside one pair of braces.
    auto spec = read_value<tasks::TaskSpec>(fmt::format("{{{}}}", five));
    EXPECT_EQ(spec.task_id, "t1");
    EXPECT_EQ(spec.isolation, "worktree");
    // Members that are left out become empty optionals, an empty list and false.
    EXPECT_FALSE(spec.resume_id || spec.project_id || spec.continue_from || spec.repo || spec.branch || spec.title);
    EXPECT_TRUE(spec.attachments.empty());
    EXPECT_FALSE(spec.resume_with_prompt);

    // A record may also come as an array, with its fields by position: the seventh element is the
    // project, the eleventh the attachments and the twelfth the flag. The thirteenth is left out
    // here.
    spec = read_value<tasks::TaskSpec>(
        R"(["t","p","/c","manual","shared",null,"proj",null,null,null,[{"name":"a.txt","dataB64":"aGk="}],true])");
    EXPECT_EQ(spec.project_id, "proj");
    ASSERT_EQ(spec.attachments.size(), 1u);
    // The data is kept as the base64 text that was sent; reading the record does not decode it.
    EXPECT_EQ(spec.attachments[0].data_b64, "aGk=");
    EXPECT_TRUE(spec.resume_with_prompt);
    EXPECT_FALSE(spec.title);

    // Names are case-sensitive and unknown ones are ignored, so "TaskId":5 does no harm. Leaving
    // out the flag or the list is fine, but an explicit null for either is an error. An array may
    // stop after the five required elements; with four it is too short, and with 14 it is one
    // longer than the record.
    expect_errors<tasks::TaskSpec>({
        { fmt::format(R"({{{},"resumeId":null,"TaskId":5}})", five), "<ok>" },
        { R"({"prompt":"p","permMode":"auto","isolation":"shared"})", "missing field `taskId`" },
        { R"({"taskId":1,"prompt":"p","cwd":2,"permMode":"a","isolation":"s"})",
            "invalid type: integer `2`, expected a string" },
        { fmt::format(R"({{{},"resumeWithPrompt":null}})", five), "invalid type: null, expected a boolean" },
        { fmt::format(R"({{{},"attachments":null}})", five), "invalid type: null, expected a sequence" },
        { fmt::format(R"({{{},"attachments":["a"]}})", five), "invalid type: string \"a\", expected struct AttachIn" },
        { fmt::format(R"({{{},"attachments":[["a","b","c","d"]]}})", five),
            "invalid length 4, expected fewer elements in array" },
        { R"(["t","p","/c","manual","shared"])", "<ok>" },
        { R"(["t","p","/c","manual"])", "invalid length 4, expected struct TaskSpec with 13 elements" },
        { R"(["t","p","/c","m","s",null,null,null,null,null,[],false,null,null])",
            "invalid length 14, expected fewer elements in array" },
        { "null", "invalid type: null, expected struct TaskSpec" },
    });
}

TEST(ArgumentRecords, AttachIn)
{
    // No field is required, so an empty object and an empty array both pass. The array form takes
    // up to three elements, and an unknown member such as "size" is ignored.
    expect_errors<tasks::AttachIn>({
        { "{}", "<ok>" },
        { "[]", "<ok>" },
        { R"(["/a.png"])", "<ok>" },
        { R"({"path":null,"name":"n","dataB64":"x","size":3})", "<ok>" },
        { R"("a.png")", "invalid type: string \"a.png\", expected struct AttachIn" },
        { R"({"name":true})", "invalid type: boolean `true`, expected a string" },
        { R"(["a","b","c","d"])", "invalid length 4, expected fewer elements in array" },
    });
}

TEST(ArgumentRecords, RunArgs)
{
    auto opts = read_value<actions::RunArgs>(R"({"prod":false})");
    EXPECT_FALSE(opts.prod);
    EXPECT_FALSE(opts.target || opts.project || opts.scope || opts.region);
    // By position prod comes second, after target.
    opts = read_value<actions::RunArgs>("[null,true,null,null,null]");
    EXPECT_TRUE(opts.prod);
    // The array form is stricter here than for TaskSpec: all five elements must be there, with
    // null for the unset ones, although the object form needs nothing but prod.
    expect_errors<actions::RunArgs>({
        { "{}", "missing field `prod`" },
        { R"({"prod":"yes"})", "invalid type: string \"yes\", expected a boolean" },
        { "[null,true]", "invalid length 2, expected struct RunArgs with 5 elements" },
        { R"({"target":"prod","prod":true,"project":null,"scope":null,"region":"eu"})", "<ok>" },
    });
}

TEST(ArgumentRecords, LaunchReqAndMail)
{
    // As an object the record may leave out cwd. As an array it may not: the fourth element has to
    // be present, if only as null.
    EXPECT_FALSE(read_value<preview::LaunchReq>(R"({"key":"/t","workspace":"/t","argv":["app","-v"]})").cwd);
    expect_errors<preview::LaunchReq>({
        { R"(["/t","/t",["app"],null])", "<ok>" },
        { R"(["/t","/t",["app"]])", "invalid length 3, expected struct LaunchReq with 4 elements" },
        { R"({"key":"/t","workspace":"/t"})", "missing field `argv`" },
        { R"({"key":"/t","workspace":"/t","argv":"app"})", "invalid type: string \"app\", expected a sequence" },
    });

    // The unknown member "cc" is ignored, and the absent reply_to stays empty.
    auto mail = read_value<tasks::Mail>(R"({"runId":"r1","to":"all","kind":"steer","text":"go","cc":"x"})");
    EXPECT_EQ(mail.to, "all");
    EXPECT_FALSE(mail.reply_to);
    // The fifth element may be missing, unlike the last one of LaunchReq, so four elements pass.
    // With three the text is missing too, and the message still names the full count of five.
    expect_errors<tasks::Mail>({
        { R"(["r1","all","answer","yes","q1"])", "<ok>" },
        { R"(["r1","all","stop","x"])", "<ok>" },
        { R"(["r1","all","stop"])", "invalid length 3, expected struct Mail with 5 elements" },
        { R"({"runId":"r1","to":"all","text":"t"})", "missing field `kind`" },
    });
}

TEST(ArgumentRecords, HygieneItems)
{
    // Each element of a list is read on its own, so objects and arrays may be mixed in one list.
    auto picked = read_value<std::vector<hygiene::Picked>>(R"([{"kind":"cache","path":"/p/a"},["logs","/p/b"]])");
    // An ASSERT, because the next line indexes the second element without a bounds check.
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(picked[1].path, "/p/b");
    auto yes = read_value<std::vector<hygiene::YesItem>>(R"([["/p/x","refs/nestrel/archive/x"]])");
    EXPECT_EQ(yes.at(0).ref_name, "refs/nestrel/archive/x");

    // An empty list is valid but null is not. The last two rows differ by one level: a bare string
    // is no record at all, while an array with one string is a record that is too short.
    expect_errors<std::vector<hygiene::Picked>>({
        { "[]", "<ok>" },
        { "null", "invalid type: null, expected a sequence" },
        { R"(["cache"])", "invalid type: string \"cache\", expected struct Picked" },
        { R"([["cache"]])", "invalid length 1, expected struct Picked with 2 elements" },
    });
    // This record's member is spelled ref_name. "refName" counts as an unknown member and is
    // skipped, so the error reports the field as missing.
    expect_errors<std::vector<hygiene::YesItem>>({
        { R"([{"path":"/p/x","refName":"r"}])", "missing field `ref_name`" },
        { R"([7])", "invalid type: integer `7`, expected struct YesItem" },
    });
}

TEST(ArgumentRecords, ExportKind)
{
    // A variant may be sent as its bare name or as an object with the name as its one key and null
    // as the value.
    EXPECT_EQ(read_value<analysis::Kind>(R"("svg")"), analysis::Kind::Svg);
    EXPECT_EQ(read_value<analysis::Kind>(R"({"svg":null})"), analysis::Kind::Svg);
    EXPECT_EQ(read_value<analysis::Kind>(R"("doc")"), analysis::Kind::Doc);
    // Names must match exactly, so "SVG" is unknown. An object with no key or with two is refused
    // as a whole, and a known name with a value other than null fails on that value.
    expect_errors<analysis::Kind>({
        { R"("pdf")", "unknown variant `pdf`, expected `doc` or `svg`" },
        { R"("SVG")", "unknown variant `SVG`, expected `doc` or `svg`" },
        { "{}", "invalid value: map, expected map with a single key" },
        { R"({"doc":null,"svg":null})", "invalid value: map, expected map with a single key" },
        { R"({"svg":1})", "invalid type: integer `1`, expected unit" },
        { R"({"pdf":null})", "unknown variant `pdf`, expected `doc` or `svg`" },
        { "1", "invalid type: integer `1`, expected string or map" },
        { "null", "invalid type: null, expected string or map" },
    });
}
