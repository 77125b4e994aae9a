/*
 * Covers the checks that stand between an agent's JSON and the decisions shown from it: plan
 * admission, whole numbers, text limits, split and budget records, and decision logs. The helpers
 * build a valid JSON text, and each table case changes one or two members of it, so a refusal can
 * be traced to that change. Accepted plans and records are not passed on as they came but rebuilt
 * from known members, and separate tests compare that output. The log tests at the end cover the
 * steps on lists: parsing lines, removing duplicates and picking rows.
 */
#include "orchestration/orch_admit.h"
#include "json/reader.h"
#include "json/writer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::orchestration;

namespace {

// Bad JSON in a test's own input is recorded as a failure, and the null value returned lets the
// remaining cases run.
json::Value parse(std::string const& text)
{
    auto value = json::parse(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : json::Value();
}

// The count is of repeats, not of UTF-16 units: 500 repeats of a character that takes two units
// make a text of 1000.
std::string text_of(std::size_t units, std::string_view unit = "a")
{
    std::string text;
    for (std::size_t i = 0; i < units; ++i)
        text += unit;
    return text;
}

std::string strings(std::size_t count, std::string const& text = "x")
{
    // The text goes between the quotes unescaped. A count of 0 gives "[]".
    std::string list = "[";
    for (std::size_t i = 0; i < count; ++i)
        list += fmt::format("{}\"{}\"", i ? "," : "", text);
    return list + "]";
}

// A valid plan with one member replaced (or removed when `value` is empty).
std::string plan_with(std::string const& key, std::string const& value)
{
    std::map<std::string, std::string> members {
        { "lanes", "2" },
        { "mode", "\"parallel\"" },
        { "waves", R"([["a","b"],["c"]])" },
        { "decision_ref",
            R"({"plan_digest":"d1","base_sha":null,"item_ids":["a"],"slots":{"pool":4,"free":2},"provenance":{"par_auto":{"on":true,"source":"user"},"light":false,"max_parallel":null}})" },
    };
    // A key that is not among the defaults, such as "replan", is added, and erasing one that is
    // absent changes nothing.
    if (value.empty())
        members.erase(key);
    else
        members[key] = value;
    // While the text is still just the opening brace its size is 1, which is how the first member
    // is written without a comma.
    std::string plan = "{";
    for (auto const& [name, text] : members)
        plan += fmt::format("{}\"{}\":{}", plan.size() > 1 ? "," : "", name, text);
    return plan + "}";
}

std::string ref_with(std::string const& inner)
{
    // Keeps the rest of the reference valid, so that a refusal comes from the provenance passed
    // in.
    return plan_with("decision_ref",
        fmt::format(
            R"({{"plan_digest":"d1","base_sha":null,"item_ids":["a"],"slots":{{"pool":4,"free":2}},"provenance":{}}})",
            inner));
}

std::string provenance(std::string const& par_auto, std::string const& light, std::string const& max_parallel)
{
    // An empty par_auto or max_parallel leaves that member out, which is a different case from
    // passing null. "light" is always written, so the other two can carry the commas on their own
    // side of it.
    std::string text = "{";
    if (!par_auto.empty())
        text += "\"par_auto\":" + par_auto + ",";
    text += "\"light\":" + light;
    if (!max_parallel.empty())
        text += ",\"max_parallel\":" + max_parallel;
    return text + "}";
}

std::optional<std::string> admit(std::string const& plan, std::string const& mode = "parallel")
{
    // The parsed value is a local that admission sees through a pointer, so the result is written
    // out as text before it goes away.
    auto value = parse(plan);
    auto admitted = admit_parallel_plan(&value, mode);
    if (!admitted)
        return std::nullopt;
    return json::write_compact(*admitted);
}

}

TEST(PlanAdmission, Bounds)
{
    struct Case {
        std::string plan;
        bool admitted;
    };
    // Numbers are judged by value: 4.0 and 6.4e1 pass as 4 and 64 lanes, while 4.5, a string and a
    // boolean do not. A missing "replan" is fine but null is not; for "max_parallel" and
    // "plan_digest" it is the other way round. Extra members, like "x" in the slots, do no harm.
    Case const cases[] = {
        { plan_with("lanes", "0"), false },
        { plan_with("lanes", "65"), false },
        { plan_with("lanes", "1"), true },
        { plan_with("lanes", "64"), true },
        { plan_with("lanes", "4.0"), true },
        { plan_with("lanes", "4.5"), false },
        { plan_with("lanes", "\"4\""), false },
        { plan_with("lanes", "true"), false },
        { plan_with("lanes", "18446744073709551615"), false },
        { plan_with("lanes", "-9223372036854775808"), false },
        { plan_with("lanes", "6.4e1"), true },
        { plan_with("lanes", "1e300"), false },
        { plan_with("mode", "\"sequential\""), false },
        { plan_with("mode", "\"Parallel\""), false },
        { plan_with("waves", "[]"), true },
        { plan_with(
              "waves",
              "[" +
                  [] {
                      // Both limits at once: 64 waves of 64 items each are still admitted.
                      std::string w;
                      for (int i = 0; i < 64; ++i)
                          w += (i ? "," : "") + strings(64);
                      return w;
                  }()
                  + "]"),
            true },
        { plan_with(
              "waves",
              "[" +
                  [] {
                      // The waves here are empty, so it is their number alone, 65, that is
                      // refused.
                      std::string w;
                      for (int i = 0; i < 65; ++i)
                          w += (i ? "," : "") + std::string("[]");
                      return w;
                  }()
                  + "]"),
            false },
        { plan_with("waves", "[" + strings(65) + "]"), false },
        { plan_with("waves", R"(["a"])"), false },
        { plan_with("waves", "[" + strings(3, text_of(1000)) + "]"), true },
        { plan_with("waves", "[" + strings(1, text_of(1001)) + "]"), false },
        { plan_with("replan", "null"), false },
        { plan_with("replan", "0"), false },
        { plan_with("replan", "10001"), false },
        { plan_with("replan", "10000"), true },
        { plan_with("replan", "1e3"), true },
        { plan_with("decision_ref", ""), false },
        { plan_with("decision_ref", "{}"), false },
        { plan_with("decision_ref", "[]"), false },
        { plan_with("decision_ref",
              R"({"base_sha":null,"item_ids":[],"slots":{"pool":1,"free":0},"provenance":{"par_auto":{"on":true,"source":"org"},"light":true,"max_parallel":1}})"),
            false },
        { plan_with("decision_ref",
              R"({"plan_digest":null,"base_sha":null,"item_ids":[],"slots":{"pool":1000,"free":0,"x":1},"provenance":{"par_auto":{"on":true,"source":"org"},"light":true,"max_parallel":1000}})"),
            true },
        { plan_with("decision_ref",
              R"({"plan_digest":null,"base_sha":null,"item_ids":[],"slots":{"pool":1001,"free":0},"provenance":{"par_auto":{"on":true,"source":"org"},"light":true,"max_parallel":1}})"),
            false },
        { plan_with("decision_ref",
              R"({"plan_digest":null,"base_sha":null,"item_ids":[],"slots":{"pool":-1,"free":0},"provenance":{"par_auto":{"on":true,"source":"org"},"light":true,"max_parallel":1}})"),
            false },
        { ref_with(provenance(R"({"on":true,"source":"project"})", "false", "null")), true },
        { ref_with(provenance(R"({"on":true,"source":"Project"})", "false", "null")), false },
        { ref_with(provenance(R"({"on":true,"source":"team"})", "false", "null")), false },
        { ref_with(provenance(R"({"on":true,"source":3})", "false", "null")), false },
        { ref_with(provenance(R"({"on":1,"source":"org"})", "false", "null")), false },
        { ref_with(provenance(R"({"on":true,"source":"org"})", "false", "")), false },
        { ref_with(provenance(R"({"on":true,"source":"org"})", "false", "1001")), false },
        { ref_with(provenance(R"({"on":true,"source":"org"})", "0", "1")), false },
        { plan_with("decision_ref",
              R"({"plan_digest":"d","base_sha":null,"item_ids":)" + strings(65)
                  + R"(,"slots":{"pool":1,"free":0},"provenance":{"par_auto":{"on":true,"source":"org"},"light":true,"max_parallel":1}})"),
            false },
        { "{}", false },
        { "[]", false },
    };
    // The plan is printed with a failure, since the table's rows have no names.
    for (auto const& c : cases)
        EXPECT_EQ(admit(c.plan).has_value(), c.admitted) << c.plan;
}

TEST(PlanAdmission, RebuildsThePlanWithKnownMembersInKeyOrder)
{
    auto plan = plan_with("lanes", "4.0");
    // Inserted at position 1, right after the opening brace, hence the comma at the end of the new
    // text. The unknown "notes" is dropped, the known "replan" is kept, and 4.0 lanes are written
    // as 4.
    plan.insert(1, R"("notes":"the agent's own","replan":5,)");
    EXPECT_EQ(admit(plan).value(),
        R"({"decision_ref":{"base_sha":null,"item_ids":["a"],"plan_digest":"d1","provenance":{"light":false,"max_parallel":null,"par_auto":{"on":true,"source":"user"}},"slots":{"free":2,"pool":4}},"lanes":4,"mode":"parallel","replan":5,"waves":[["a","b"],["c"]]})");
    // The absent member stays absent and is not filled in as null.
    EXPECT_EQ(admit(plan_with("replan", "")).value().find("replan"), std::string::npos);
    EXPECT_FALSE(admit_parallel_plan(nullptr, "parallel"));
}

TEST(WholeNumbers, FollowTheLiteralOrTheValue)
{
    struct Case {
        char const* text;
        std::optional<std::int64_t> number;
    };
    // An integer literal may use the full signed 64-bit range, up to 9223372036854775807. A
    // literal with a fraction or an exponent is taken by value, up to 9007199254740991, which is
    // 2^53 - 1. From 2^53 on, a double can no longer tell neighbouring whole numbers apart, so
    // 9007199254740992.0 is refused.
    Case const cases[] = {
        { "4", 4 },
        { "4.0", 4 },
        { "1e3", 1000 },
        { "-7", -7 },
        { "9223372036854775807", INT64_MAX },
        { "9223372036854775808", std::nullopt },
        { "18446744073709551615", std::nullopt },
        { "9007199254740991.0", 9007199254740991 },
        { "9007199254740992.0", std::nullopt },
        { "4.5", std::nullopt },
        { "1e300", std::nullopt },
        { "\"4\"", std::nullopt },
        { "null", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(whole_number(parse(c.text)), c.number) << c.text;
}

TEST(TextLimit, CountsUtf16Units)
{
    // Neither bytes nor characters are counted: "é" is two bytes in UTF-8 but one unit, and the
    // four-byte character below needs a surrogate pair, so it counts as two.
    EXPECT_EQ(utf16_units(""), 0u);
    EXPECT_EQ(utf16_units("é"), 1u);
    EXPECT_EQ(utf16_units("\xF0\x9F\x98\x80"), 2u);
    EXPECT_EQ(utf16_units(text_of(500, "\xF0\x9F\x98\x80")), 1000u);
}

namespace {

// The object of the members with the changes applied (an empty value removes the member).
std::string object_with(std::map<std::string, std::string> members, std::map<std::string, std::string> const& changes)
{
    // The members are taken by value, so the caller's defaults are not touched. The map also fixes
    // the order in which they are written, by key.
    for (auto const& [key, value] : changes) {
        if (value.empty())
            members.erase(key);
        else
            members[key] = value;
    }
    std::string text = "{";
    for (auto const& [key, value] : members)
        text += fmt::format("{}\"{}\":{}", text.size() > 1 ? "," : "", key, value);
    return text + "}";
}

std::string split_record(std::map<std::string, std::string> changes = {})
{
    // Two pairs here depend on each other: the subject's id repeats the run, and the decision
    // repeats the plan's mode. A case that changes one half alone is refused. The subject's
    // "extra" is there to be dropped when the record is rebuilt.
    std::map<std::string, std::string> members {
        { "kind", "\"framework\"" },
        { "domain", "\"orchestration\"" },
        { "id", "\"d1\"" },
        { "run", "\"r1\"" },
        { "at", "5" },
        { "subject", R"({"type":"split","id":"r1","extra":1})" },
        { "decision", "\"parallel\"" },
        { "reason_codes", "[]" },
        { "evidence_ids", R"(["e1"])" },
        { "confidence", "\"medium\"" },
        { "by", "\"framework\"" },
        { "via", "\"auto\"" },
        { "orchestration", plan_with("lanes", "2") },
    };
    return object_with(std::move(members), changes);
}

std::string budget_record(std::map<std::string, std::string> changes = {})
{
    // Leaves out phase, note, confidence, evidence_ids and budget_after, which the rebuilt record
    // fills in. The budget has a 4.0 and an unknown "x" to show that it is rebuilt as well.
    std::map<std::string, std::string> members {
        { "kind", "\"framework\"" },
        { "domain", "\"orchestration\"" },
        { "id", "\"b1\"" },
        { "run", "\"r1\"" },
        { "at", "7" },
        { "decision", "\"budget_raised\"" },
        { "by", "\"user\"" },
        { "via", "\"par_raise_budget\"" },
        { "subject", R"({"type":"run","id":"r1"})" },
        { "reason_codes", R"(["asked"])" },
        { "budget_before", R"({"tokens":4.0,"cost_micros":null,"x":1})" },
    };
    return object_with(std::move(members), changes);
}

}

TEST(DecisionRecords, SplitDecisions)
{
    struct Case {
        std::map<std::string, std::string> changes;
        bool kept;
    };
    // Phase and note may be missing, but null does not count as missing. "changes" may hold
    // anything, since it is not carried over. An id may be empty and is limited to 1000 UTF-16
    // units, so 500 characters of two units pass and 501 do not. The time may have a fraction but
    // must be a number.
    Case const cases[] = {
        { {}, true },
        { { { "subject", R"({"type":"split","id":"r2"})" } }, false },
        { { { "subject", R"({"type":"lane","id":"r1"})" } }, false },
        { { { "confidence", "\"Medium\"" } }, false },
        { { { "confidence", "\"HIGH\"" } }, false },
        { { { "decision", "\"sequential\"" } }, false }, // the plan still says parallel
        { { { "decision", "\"sequential\"" }, { "orchestration", plan_with("mode", "\"sequential\"") } }, true },
        { { { "phase", "null" } }, false },
        { { { "note", "null" } }, false },
        { { { "phase", "\"plan\"" }, { "note", "\"n\"" } }, true },
        { { { "changes", "[1,2]" } }, true },
        { { { "id", "\"" + text_of(1000) + "\"" } }, true },
        { { { "id", "\"" + text_of(1001) + "\"" } }, false },
        { { { "id", "\"" + text_of(500, "\xF0\x9F\x98\x80") + "\"" } }, true },
        { { { "id", "\"" + text_of(501, "\xF0\x9F\x98\x80") + "\"" } }, false },
        { { { "id", "\"\"" } }, true },
        { { { "reason_codes", strings(64) } }, true },
        { { { "reason_codes", strings(65) } }, false },
        { { { "evidence_ids", "" } }, false },
        { { { "at", "\"5\"" } }, false },
        { { { "at", "1.5" } }, true },
        { { { "by", "\"user\"" } }, false },
        { { { "via", "\"manual\"" } }, false },
        { { { "orchestration", "" } }, false },
    };
    for (auto const& c : cases) {
        auto record = split_record(c.changes);
        EXPECT_EQ(normalise_split_decision(parse(record)).has_value(), c.kept) << record;
    }
    // A value that is not an object is refused rather than treated as an empty record.
    EXPECT_FALSE(normalise_split_decision(parse("[]")));
}

TEST(DecisionRecords, SplitDecisionIsRebuilt)
{
    // Three changes in one record: a fractional time that must survive, a list of changes that
    // must come back empty, and an unknown member that must go.
    auto normalised
        = normalise_split_decision(parse(split_record({ { "at", "1.5" }, { "changes", "[1]" }, { "extra", "true" } })));
    ASSERT_TRUE(normalised);
    auto text = json::write_compact(*normalised);
    // Only the start and the end are compared, because the plan in between has its own test. Phase
    // "build" and an empty note are the values filled in.
    EXPECT_TRUE(text.starts_with(
        R"({"at":1.5,"by":"framework","changes":[],"confidence":"medium","decision":"parallel","domain":"orchestration","evidence_ids":["e1"],"id":"d1","kind":"framework","note":"","orchestration":{)"))
        << text;
    EXPECT_TRUE(text.ends_with(
        R"("phase":"build","reason_codes":[],"run":"r1","subject":{"id":"r1","type":"split"},"via":"auto"})"))
        << text;
    // Covers both places where "extra" was put in: the record itself and its subject.
    EXPECT_EQ(text.find("extra"), std::string::npos);
}

TEST(DecisionRecords, BudgetDecisions)
{
    struct Case {
        std::map<std::string, std::string> changes;
        bool kept;
    };
    // Decision, "by" and "via" must fit together: a budget_stop fails with the default user pair
    // and passes with framework and step_boundary. A lane subject needs a lower-case id but no
    // match with the run; a run subject must match it. Budgets need both members, each null or a
    // whole number from 0 to 9007199254740991, a tighter limit than whole_number sets for integer
    // literals. Phase, confidence and evidence_ids may be of a wrong type because their values are
    // not used.
    Case const cases[] = {
        { {}, true },
        { { { "decision", "\"budget_stop\"" } }, false },
        { { { "decision", "\"budget_stop\"" }, { "by", "\"framework\"" }, { "via", "\"step_boundary\"" } }, true },
        { { { "decision", "\"budget_raise_denied\"" } }, true },
        { { { "decision", "\"budget_grow\"" } }, false },
        { { { "run", "\"r2\"" } }, false },
        { { { "subject", R"({"type":"lane","id":"lane-7"})" } }, true },
        { { { "subject", R"({"type":"lane","id":"Lane-7"})" } }, false },
        { { { "subject", R"({"type":"lane","id":""})" } }, false },
        { { { "subject", "{\"type\":\"lane\",\"id\":\"" + text_of(65) + "\"}" } }, false },
        { { { "subject", R"({"type":"run","id":"r2"})" } }, false },
        { { { "budget_before", R"({"tokens":1})" } }, false },
        { { { "budget_before", R"({"tokens":-1,"cost_micros":null})" } }, false },
        { { { "budget_before", R"({"tokens":9007199254740992,"cost_micros":null})" } }, false },
        { { { "budget_before", R"({"tokens":9007199254740991,"cost_micros":0})" } }, true },
        { { { "budget_before", "3" } }, false },
        { { { "budget_after", R"({"tokens":1.5,"cost_micros":1})" } }, false },
        { { { "phase", "\"anything\"" }, { "confidence", "[]" }, { "evidence_ids", "7" } }, true },
        { { { "note", "null" } }, false },
    };
    for (auto const& c : cases) {
        auto record = budget_record(c.changes);
        // The second argument is the run the record must belong to, so the case with "r2" fails
        // even though the record is otherwise well formed.
        EXPECT_EQ(normalise_budget_decision(parse(record), "r1").has_value(), c.kept) << record;
    }
}

TEST(DecisionRecords, BudgetDecisionIsRebuilt)
{
    // Both changed values are replaced, not checked: phase comes back as "build" and confidence as
    // "high". The absent budget_after is written as null, so a reader finds the member in either
    // case.
    auto normalised
        = normalise_budget_decision(parse(budget_record({ { "phase", "\"x\"" }, { "confidence", "\"low\"" } })), "r1");
    ASSERT_TRUE(normalised);
    EXPECT_EQ(json::write_compact(*normalised),
        R"({"at":7,"budget_after":null,"budget_before":{"cost_micros":null,"tokens":4},"by":"user","changes":[],"confidence":"high","decision":"budget_raised","domain":"orchestration","evidence_ids":[],"id":"b1","kind":"framework","note":"","phase":"build","reason_codes":["asked"],"run":"r1","subject":{"id":"r1","type":"run"},"via":"par_raise_budget"})");
}

TEST(DecisionLogs, ParseLinesUpToTheCap)
{
    // Four values: the object, the array, the string and the number. Blank lines are skipped, a
    // carriage return does no harm, and the last line needs no newline.
    EXPECT_EQ(parse_jsonl_capped("{}\n\n  \t\n[1]\r\n\"s\"\n7").size(), 4u);
    // An unfinished last line, as left by a write still under way, is dropped and the lines before
    // it are kept.
    EXPECT_EQ(parse_jsonl_capped("{\"a\":1}\n{\"b\":2}\n{\"c\":").size(), 2u);
    // A bad line anywhere before the last discards the whole log, including the good lines around
    // it. Two values on one line count as bad.
    EXPECT_TRUE(parse_jsonl_capped("{}\n{bad\n{}\n").empty());
    EXPECT_TRUE(parse_jsonl_capped("{}\n{} {}\n{}").empty());

    // Two braces, the padding and a newline add up to exactly the cap, which the assertion
    // confirms. One byte more gives nothing, not the part that would fit.
    std::string exact = "{}" + std::string(decision_log_cap - 3, ' ') + "\n";
    ASSERT_EQ(exact.size(), decision_log_cap);
    EXPECT_EQ(parse_jsonl_capped(exact).size(), 1u);
    EXPECT_TRUE(parse_jsonl_capped(exact + " ").empty());
}

TEST(DecisionLogs, DedupeKeepsFirstPlaceAndLastValue)
{
    // The second "a" takes the place of the first, so its n of 3 comes out ahead of "b". Values
    // without an id, the bare 7 among them, share one slot as if they had the same id; the last of
    // them, with n of 6, is what remains.
    auto values = parse_jsonl_capped(
        "{\"id\":\"a\",\"n\":1}\n{\"id\":\"b\"}\n{\"id\":\"a\",\"n\":3}\n{\"n\":4}\n7\n{\"n\":6}\n");
    auto kept = dedupe_by_id(std::move(values));
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(json::write_compact(kept[0]), R"({"id":"a","n":3})");
    EXPECT_EQ(json::write_compact(kept[1]), R"({"id":"b"})");
    EXPECT_EQ(json::write_compact(kept[2]), R"({"n":6})");
}

TEST(DecisionLogs, DecisionRowsKeepOrchestrationEntriesUnchanged)
{
    // The capitalised domain and the bare 3 are left out. Unlike the normalisers, this step keeps
    // unknown members such as "x" and asks for no id or time.
    auto rows = parse(
        R"([{"kind":"framework","domain":"orchestration","x":[1]},{"kind":"framework","domain":"Orchestration"},3])");
    auto kept = collect_decision_rows(&rows);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(json::write_compact(kept[0]), R"({"domain":"orchestration","kind":"framework","x":[1]})");
    // A null pointer, as for a record without such a list, gives no rows.
    EXPECT_TRUE(collect_decision_rows(nullptr).empty());
}
