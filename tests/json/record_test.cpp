/*
 * Describes a handful of small structs, an enum and two tagged variants to the JSON library, then
 * checks how they are written and read. Each Describe specialization lists keys, words or
 * variants, and to_compact, to_pretty, from_text and from_value work from that list. from_text
 * reads the characters directly and puts a line and column in its errors; from_value starts from
 * an already parsed generic value, so its errors have no position and repeated keys are gone
 * before it looks. The specializations stand before the tests because each must be declared before
 * the first use that would instantiate it.
 */
#include "json/json.h"

#include <gtest/gtest.h>

#include <random>

using namespace ostley;
using namespace ostley::json;

namespace {

struct Pause {
    std::string kind;
    std::uint64_t at { 0 };
};

enum class Status { Running, NeedsYou, Done };

struct Identity {
    std::string task_id;
    std::optional<std::string> branch;
};

struct Provenance {
    std::vector<std::string> touched;
    std::optional<std::string> session;
};

// The members of identity and provenance appear as keys of the entry's own object. small is a
// single byte, so a value such as 300 is out of its range.
struct Entry {
    Identity identity;
    Status status { Status::Running };
    Provenance provenance;
    bool archived { false };
    std::optional<Pause> pause;
    std::uint8_t small { 0 };
};

struct Strict {
    std::string a;
};

struct Empty { };

struct Mixed {
    std::string text;
    std::optional<double> ratio;
    std::vector<Pause> pauses;
    std::map<std::string, std::int32_t> counts;
    Value extra;
    bool flag { false };
};

struct Reply {
    std::string text;
};
struct Stop { };
using Action = std::variant<Reply, Stop>;

}

template<>
struct json::Describe<Pause> {
    static constexpr std::string_view name = "Pause";
    // The order here is the order of writing and also the order of elements when a record is given
    // as an array: ["a",1] sets kind, then at.
    static constexpr auto fields = std::tuple { field("kind", &Pause::kind), field("at", &Pause::at) };
};

template<>
struct json::Describe<Status> {
    static constexpr std::string_view name = "Status";
    static constexpr auto words = std::array { word(Status::Running, "running"), word(Status::NeedsYou, "needs_you"), word(Status::Done, "done") };
};

template<>
struct json::Describe<Identity> {
    static constexpr std::string_view name = "Identity";
    // An absent branch leaves its key out, and a missing key reads back as absent, so the optional
    // needs no Missing option.
    static constexpr auto fields = std::tuple { field("task_id", &Identity::task_id), field("branch", &Identity::branch, { .omit = Omit::WhenAbsent }) };
};

template<>
struct json::Describe<Provenance> {
    static constexpr std::string_view name = "Provenance";
    // Omit and Missing must agree: an empty touched list is written without its key, and
    // Missing::Default lets that output be read again.
    static constexpr auto fields = std::tuple {
        field("touched", &Provenance::touched, { .omit = Omit::WhenEmpty, .missing = Missing::Default }),
        field("session", &Provenance::session, { .omit = Omit::WhenAbsent }),
    };
};

template<>
struct json::Describe<Entry> {
    static constexpr std::string_view name = "Entry";
    // Flattened parts are written where they stand, so task_id precedes status and touched follows
    // it. small shows the options apart: zero is still written, yet the key may be missing on
    // reading.
    static constexpr auto fields = std::tuple {
        flatten(&Entry::identity),
        field("status", &Entry::status),
        flatten(&Entry::provenance),
        field("archived", &Entry::archived, { .omit = Omit::WhenFalse, .missing = Missing::Default }),
        field("pause", &Entry::pause, { .omit = Omit::WhenAbsent }),
        field("small", &Entry::small, { .missing = Missing::Default }),
    };
};

template<>
struct json::Describe<Strict> {
    static constexpr std::string_view name = "Strict";
    // Turns an unlisted key into an error; records without this line skip such keys with
    // everything inside them.
    static constexpr bool deny_unknown = true;
    static constexpr auto fields = std::tuple { field("a", &Strict::a) };
};

template<>
struct json::Describe<Empty> {
    static constexpr std::string_view name = "Empty";
    static constexpr bool deny_unknown = true;
    static constexpr auto fields = std::tuple {};
};

template<>
struct json::Describe<Mixed> {
    static constexpr std::string_view name = "Mixed";
    static constexpr auto fields = std::tuple {
        field("text", &Mixed::text),
        field("ratio", &Mixed::ratio),
        field("pauses", &Mixed::pauses),
        field("counts", &Mixed::counts),
        field("extra", &Mixed::extra),
        field("flag", &Mixed::flag),
    };
};

template<>
struct json::Describe<Reply> {
    static constexpr std::string_view name = "Reply";
    static constexpr auto fields = std::tuple { field("text", &Reply::text) };
};
template<>
struct json::Describe<Stop> {
    static constexpr std::string_view name = "Stop";
    static constexpr auto fields = std::tuple {};
};
// The tag shares one object with the chosen struct's fields. The first string of each variant is
// the word in the JSON; the second appears in messages, as in ActionReq::Reply.
template<>
struct json::Describe<Action> {
    static constexpr std::string_view name = "ActionReq";
    static constexpr std::string_view tag = "kind";
    static constexpr auto variants = std::tuple { variant<Reply>("reply", "Reply"), variant<Stop>("stop", "Stop") };
};
// The same alternatives with the tag written after their members.
using TagLastAction = std::variant<Stop, Reply>;
// Stop and Reply are swapped to make this a different type from Action, which allows it a
// description of its own. The list below still starts with Reply, so the alternatives are paired
// with their words by type and not by index.
template<>
struct json::Describe<TagLastAction> {
    static constexpr std::string_view name = "TagLastAction";
    static constexpr std::string_view tag = "kind";
    static constexpr bool tag_after_fields = true;
    static constexpr auto variants = std::tuple { variant<Reply>("reply", "Reply"), variant<Stop>("stop", "Stop") };
};

namespace {

template<typename T>
std::string text_error(std::string_view text)
{
    auto r = from_text<T>(text);
    return r ? std::string("<ok>") : r.error().message;
}

// The text must be valid JSON, because the parse result is dereferenced at once; what this tests
// is the step from generic value to record.
template<typename T>
std::string value_error(std::string_view text)
{
    auto r = from_value<T>(*parse(text));
    return r ? std::string("<ok>") : r.error().message;
}

}

TEST(Records, WritesFieldsInOrderAndNullForAbsent)
{
    Mixed m { .text = "t" };
    EXPECT_EQ(to_compact(m), R"({"text":"t","ratio":null,"pauses":[],"counts":{},"extra":null,"flag":false})");
    EXPECT_EQ(to_pretty(m), "{\n  \"text\": \"t\",\n  \"ratio\": null,\n  \"pauses\": [],\n  \"counts\": {},\n  \"extra\": null,\n  \"flag\": false\n}");
    m.ratio = 0.5;
    m.pauses = { { "net", 7 } };
    m.counts = { { "b", 2 }, { "a", -1 } };
    m.extra = *parse(R"({"z":1,"a":[true]})");
    EXPECT_EQ(to_compact(m), R"({"text":"t","ratio":0.5,"pauses":[{"kind":"net","at":7}],"counts":{"a":-1,"b":2},"extra":{"a":[true],"z":1},"flag":false})");
    // As a generic value the keys come out sorted.
    EXPECT_EQ(write_compact(to_value(Pause { "k", 1 })), R"({"at":1,"kind":"k"})");
}

TEST(Records, FlattenAndLeftOutFields)
{
    Entry e { .identity = { "t1", std::nullopt } };
    EXPECT_EQ(to_compact(e), R"({"task_id":"t1","status":"running","small":0})");
    e.identity.branch = "nestrel/x";
    e.status = Status::NeedsYou;
    e.provenance.touched = { "a.txt" };
    e.archived = true;
    e.pause = Pause { "net", 3 };
    auto text = to_compact(e);
    EXPECT_EQ(text, R"({"task_id":"t1","branch":"nestrel/x","status":"needs_you","touched":["a.txt"],"archived":true,"pause":{"kind":"net","at":3},"small":0})");
    // The keys come in another order, the flattened ones mixed with the entry's own, and the
    // unknown zzz is skipped with its nested arrays.
    auto back = from_text<Entry>(R"({"small":1,"touched":["a.txt"],"task_id":"t1","zzz":{"deep":[1,[2]]},"status":"done"})");
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->identity.task_id, "t1");
    EXPECT_EQ(back->provenance.touched, std::vector<std::string> { "a.txt" });
    EXPECT_EQ(back->status, Status::Done);
    EXPECT_EQ(back->small, 1);
    EXPECT_FALSE(back->identity.branch);
}

TEST(Records, ReaderErrorTexts)
{
    struct Case {
        std::string text;
        std::string from_text;
        std::string from_value;
    };
    // For a wrong value the column is that of its last character: in the third row "1" takes
    // columns 18 to 20. The repeated kind fails only from text, since parsing to a generic value
    // keeps the last repeat. A wrong kind of value is an invalid type, while -1 is an integer
    // outside u64 and so an invalid value.
    Case const cases[] = {
        { R"({"kind":"a"})", "missing field `at` at line 1 column 12", "missing field `at`" },
        { R"({"kind":"a","kind":"b","at":1})", "duplicate field `kind` at line 1 column 18", "<ok>" },
        { R"({"kind":"a","at":"1"})", "invalid type: string \"1\", expected u64 at line 1 column 20", "invalid type: string \"1\", expected u64" },
        { R"({"kind":true,"at":1})", "invalid type: boolean `true`, expected a string at line 1 column 12", "invalid type: boolean `true`, expected a string" },
        { R"({"kind":null,"at":1})", "invalid type: null, expected a string at line 1 column 12", "invalid type: null, expected a string" },
        { R"({"kind":"a","at":1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 20", "invalid type: floating point `1.5`, expected u64" },
        { R"({"kind":"a","at":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 19", "invalid value: integer `-1`, expected u64" },
        { R"(["a"])", "invalid length 1, expected struct Pause with 2 elements at line 1 column 5", "invalid length 1, expected struct Pause with 2 elements" },
        { R"(["a",1,2])", "trailing characters at line 1 column 8", "invalid length 3, expected fewer elements in array" },
        { R"(["a",1])", "<ok>", "<ok>" },
        { R"("x")", "invalid type: string \"x\", expected struct Pause at line 1 column 3", "invalid type: string \"x\", expected struct Pause" },
        { R"({"Kind":"a","at":1})", "missing field `kind` at line 1 column 19", "missing field `kind`" },
        { R"({"kind":"a\n","at":1e400})", "number out of range at line 1 column 24", "<parse>" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(text_error<Pause>(c.text), c.from_text) << c.text;
        // A text marked <parse> has no generic value to read from, as 1e400 already fails in
        // parse, and value_error would dereference an error.
        if (c.from_value != "<parse>") {
            EXPECT_EQ(value_error<Pause>(c.text), c.from_value) << c.text;
        }
    }
}

TEST(Records, NumberWidthsAndFloats)
{
    EXPECT_EQ(text_error<Entry>(R"({"task_id":"t","status":"done","small":300})"), "invalid value: integer `300`, expected u8 at line 1 column 42");
    // A float is refused for an integer even when it is whole, yet below the integer 3 is accepted
    // for a double.
    EXPECT_EQ(value_error<Mixed>(R"({"text":"","ratio":null,"pauses":[],"counts":{"a":1.0},"extra":1,"flag":false})"),
        "invalid type: floating point `1.0`, expected i32");
    EXPECT_EQ(value_error<Mixed>(R"({"text":"","ratio":1e20,"pauses":[],"counts":{"a":3000000000},"extra":1,"flag":false})"),
        "invalid value: integer `3000000000`, expected i32");
    auto m = from_text<Mixed>(R"({"text":"","ratio":3,"pauses":[],"counts":{},"extra":{"b":1,"a":2},"flag":false})");
    ASSERT_TRUE(m);
    EXPECT_EQ(*m->ratio, 3.0);
    EXPECT_EQ(write_compact(m->extra), R"({"a":2,"b":1})");
    EXPECT_EQ(value_error<Mixed>(R"({"text":"","ratio":"x","pauses":[],"counts":{},"extra":1,"flag":false})"), "invalid type: string \"x\", expected f64");
}

TEST(Records, UnitEnums)
{
    EXPECT_EQ(*from_text<Status>(R"("needs_you")"), Status::NeedsYou);
    // A unit variant may also be an object with the word as its single key and null as its value.
    EXPECT_EQ(*from_text<Status>(R"({"done":null})"), Status::Done);
    EXPECT_EQ(text_error<Status>(R"("Running")"), "unknown variant `Running`, expected one of `running`, `needs_you`, `done` at line 1 column 9");
    EXPECT_EQ(value_error<Status>("5"), "invalid type: integer `5`, expected string or map");
    EXPECT_EQ(text_error<Status>(R"({"done":1})"), "invalid type: integer `1`, expected unit at line 1 column 9");
    // From text the closing brace stands where the word should begin, so this is a plain syntax
    // error at column 2.
    EXPECT_EQ(text_error<Status>(R"({})"), "expected value at line 1 column 2");
    EXPECT_EQ(value_error<Status>(R"({"done":null,"running":null})"), "invalid value: map, expected map with a single key");
    EXPECT_EQ(to_compact(Status::NeedsYou), R"("needs_you")");
}

TEST(Records, TaggedEnums)
{
    EXPECT_EQ(to_compact(Action { Reply { "hi" } }), R"({"kind":"reply","text":"hi"})");
    EXPECT_EQ(to_compact(Action { Stop {} }), R"({"kind":"stop"})");
    // The tag may come after the fields, so earlier members must be held until the tag says which
    // struct they belong to.
    auto a = from_text<Action>(R"({"text":"yo","kind":"reply"})");
    ASSERT_TRUE(a);
    EXPECT_EQ(std::get<Reply>(*a).text, "yo");
    EXPECT_EQ(text_error<Action>(R"({"text":"yo"})"), "missing field `kind` at line 1 column 13");
    EXPECT_EQ(text_error<Action>(R"({"kind":"reply"})"), "missing field `text` at line 1 column 16");
    EXPECT_EQ(text_error<Action>(R"({"kind":"jump"})"), "unknown variant `jump`, expected `reply` or `stop` at line 1 column 15");
    // The members are decoded only once the object has ended: the 5 is at column 24, but the error
    // carries column 25, the closing brace.
    EXPECT_EQ(text_error<Action>(R"({"kind":"reply","text":5})"), "invalid type: integer `5`, expected a string at line 1 column 25");
    // In array form the first element is the tag and is not counted, so ["reply"] leaves 0
    // elements for Reply's one field.
    EXPECT_EQ(value_error<Action>(R"(["reply"])"), "invalid length 0, expected struct variant ActionReq::Reply with 1 element");
    EXPECT_TRUE(from_value<Action>(*parse(R"(["reply","x"])")));
    EXPECT_EQ(value_error<Action>("true"), "invalid type: boolean `true`, expected internally tagged enum ActionReq");
    EXPECT_EQ(text_error<Action>(R"({"kind":"stop","kind":"reply"})"), "duplicate field `kind` at line 1 column 21");
    EXPECT_EQ(value_error<Action>("[]"), "missing field `kind`");
    // Inside buffered content an array that runs too long names the count it expected.
    EXPECT_EQ(value_error<Action>(R"(["stop",1])"), "invalid length 1, expected 0 elements in sequence");
}

TEST(Records, ATaggedEnumMayWriteItsTagLast)
{
    EXPECT_EQ(to_compact(TagLastAction { Reply { "hi" } }), R"({"text":"hi","kind":"reply"})");
    EXPECT_EQ(to_compact(TagLastAction { Stop {} }), R"({"kind":"stop"})");
    // tag_after_fields governs writing; reading takes the tag first as well.
    auto a = from_text<TagLastAction>(R"({"kind":"reply","text":"yo"})");
    ASSERT_TRUE(a);
    EXPECT_EQ(std::get<Reply>(*a).text, "yo");
}

// The first text lacks both keys, and status is the one reported although the flattened identity
// stands earlier in the description.
TEST(Records, OwnFieldsAreSettledBeforeFlattenedParts)
{
    // `status` is the record's own field; `task_id` belongs to the flattened identity.
    EXPECT_EQ(value_error<Entry>(R"({"small":1})"), "missing field `status`");
    EXPECT_EQ(value_error<Entry>(R"({"status":"done"})"), "missing field `task_id`");
}

TEST(Records, UnknownKeysInStrictRecords)
{
    EXPECT_EQ(text_error<Strict>(R"({"a":"x","b":1})"), "unknown field `b`, expected `a` at line 1 column 12");
    EXPECT_EQ(text_error<Empty>(R"({"b":1})"), "unknown field `b`, there are no fields at line 1 column 4");
    EXPECT_EQ(text_error<Empty>(R"({})"), "<ok>");
}

TEST(Records, DeepNestingInARecordField)
{
    auto nested = [](int depth) { return std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']'); };
    // The record's own object uses one level of the 127 allowed, so 126 brackets fit and 127 do
    // not. In the second text 19 characters precede the brackets, which puts the 127th at column
    // 19 + 127 = 146.
    EXPECT_EQ(text_error<Mixed>(R"({"text":"","ratio":null,"pauses":[],"counts":{},"extra":)" + nested(126) + R"(,"flag":false})"), "<ok>");
    EXPECT_EQ(text_error<Mixed>(R"({"text":"","extra":)" + nested(127) + "}"), "recursion limit exceeded at line 1 column 146");
}

// Random records written and read back give the same bytes.
TEST(Records, RoundTripProperty)
{
    std::mt19937_64 rng(42);
    auto random_text = [&] {
        std::string s;
        auto n = rng() % 12;
        for (std::size_t i = 0; i < n; ++i) {
            switch (rng() % 6) {
            case 0:
                s += char(rng() % 0x20);
                break;
            case 1:
                s += "é";
                break;
            case 2:
                s += "\xf0\x9f\x98\x80";
                break;
            case 3:
                s += (rng() % 2) ? '"' : '\\';
                break;
            default:
                s += char('a' + rng() % 26);
            }
        }
        return s;
    };
    auto random_double = [&] {
        switch (rng() % 4) {
        case 0:
            return double(std::int64_t(rng() % 2000) - 1000);
        case 1:
            return std::ldexp(double(rng() % 1000000), int(rng() % 200) - 100);
        default: {
            double d;
            std::uint64_t bits = rng();
            // Random bits reach subnormal and extreme doubles that arithmetic would rarely hit.
            // NaN and infinity are replaced, because the writer turns them into null and the
            // number would be lost.
            std::memcpy(&d, &bits, sizeof d);
            return std::isfinite(d) ? d : 1.5;
        }
        }
    };
    for (int i = 0; i < 2000; ++i) {
        Mixed m;
        m.text = random_text();
        if (rng() % 2)
            m.ratio = random_double();
        for (auto n = rng() % 3; n > 0; --n)
            m.pauses.push_back({ random_text(), rng() });
        for (auto n = rng() % 3; n > 0; --n)
            m.counts[random_text()] = std::int32_t(rng());
        // The two keys may be out of order or equal, both empty in about one round of 144. The
        // bytes match only if the generic value already holds its keys sorted and single before
        // writing.
        m.extra = Value(Object { Member { random_text(), Value(random_double()) }, Member { random_text(), Value(std::int64_t(rng())) } });
        m.flag = rng() % 2;
        for (auto layout : { 0, 1 }) {
            auto text = layout ? to_pretty(m) : to_compact(m);
            auto back = from_text<Mixed>(text);
            ASSERT_TRUE(back) << back.error().message << "\n" << text;
            // Comparing text needs no equality on the records and also tells -0.0 from 0.0, which
            // == does not.
            EXPECT_EQ(layout ? to_pretty(*back) : to_compact(*back), text);
        }
    }
}
