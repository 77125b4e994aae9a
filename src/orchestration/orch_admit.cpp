/*
 * Turns the text of a decision log into checked records of split and budget decisions.
 * parse_jsonl_capped makes values from lines, and the two collect functions for decisions pass
 * each value to its normaliser, which either refuses the whole record or builds a new one from the
 * members it checked, so unknown members do not come through. The small predicates accept a null
 * pointer as a failed check, which lets the result of find go straight into them.
 * collect_decision_rows is looser: it filters by kind and domain and copies the rows as they are.
 */
#include "orchestration/orch_admit.h"

#include "orchestration/run_ids.h"
#include "worktrees/git_text.h"
#include "json/reader.h"

#include <cmath>
#include <set>
#include <string>
#include <unordered_map>

namespace ostley::orchestration {

using json::Value;

namespace {

    constexpr std::int64_t max_safe_integer = 9'007'199'254'740'991; // 2^53 - 1

    // True also proves that the pointer is set and the value is a string, which later as_string
    // calls on the same member rely on. The limit counts UTF-16 units, not bytes.
    bool within_text_limit(Value const* value)
    {
        return value && value->is_string() && utf16_units(value->as_string()) <= record_text_limit;
    }

    // An empty array passes; a missing member does not. One element that is too long or not a
    // string fails the whole list.
    bool is_code_list(Value const* value)
    {
        if (!value || !value->is_array() || value->as_array().size() > code_list_limit)
            return false;
        for (auto const& element : value->as_array()) {
            if (!within_text_limit(&element))
                return false;
        }
        return true;
    }

    bool is_word(Value const* value, std::string_view word)
    {
        return value && value->is_string() && value->as_string() == word;
    }

    // A whole number within [low, high], or nothing.
    std::optional<std::int64_t> whole_in_range(Value const* value, std::int64_t low, std::int64_t high)
    {
        if (!value)
            return std::nullopt;
        // The number comes back as an integer however it was written, so 3.0 in the record is
        // stored as 3.
        auto number = whole_number(*value);
        if (!number || *number < low || *number > high)
            return std::nullopt;
        return number;
    }

    // Null, or a string within the text limit; the member must be present.
    bool is_null_or_text(Value const* value)
    {
        return value && (value->is_null() || within_text_limit(value));
    }

    // An optional text member: absent gives the default, null or anything but a short string refuses.
    std::optional<Value> optional_text(Value const& record, std::string_view key, std::string_view fallback)
    {
        auto const* value = record.find(key);
        if (!value)
            return Value(fallback);
        if (!within_text_limit(value))
            return std::nullopt;
        return *value;
    }

    // Checks the reference a plan was decided on and rebuilds it. `plan_digest` and `base_sha` may
    // be null but must be present, and an empty object is refused like a missing one. Any failed
    // check gives nothing, which makes admit_parallel_plan refuse the plan and so the whole split
    // decision.
    std::optional<Value> admit_decision_ref(Value const* ref)
    {
        if (!ref || !ref->is_object() || ref->as_object().empty())
            return std::nullopt;
        auto const* digest = ref->find("plan_digest");
        auto const* base = ref->find("base_sha");
        auto const* items = ref->find("item_ids");
        auto const* slots = ref->find("slots");
        auto const* provenance = ref->find("provenance");
        if (!is_null_or_text(digest) || !is_null_or_text(base) || !is_code_list(items))
            return std::nullopt;
        if (!slots || !slots->is_object() || !provenance || !provenance->is_object())
            return std::nullopt;
        auto pool = whole_in_range(slots->find("pool"), 0, 1000);
        auto free = whole_in_range(slots->find("free"), 0, 1000);
        if (!pool || !free)
            return std::nullopt;
        auto const* par_auto = provenance->find("par_auto");
        if (!par_auto || !par_auto->is_object())
            return std::nullopt;
        auto const* on = par_auto->find("on");
        auto const* light = provenance->find("light");
        if (!on || !on->is_bool() || !light || !light->is_bool())
            return std::nullopt;
        auto source = parse_scope_word(par_auto->find("source"));
        if (!source)
            return std::nullopt;
        auto const* max_parallel = provenance->find("max_parallel");
        if (!max_parallel)
            return std::nullopt;
        // Stays null when the record says null, so "no number given" survives as such; a missing
        // `max_parallel` was already refused above.
        Value max_parallel_value;
        if (!max_parallel->is_null()) {
            auto number = whole_in_range(max_parallel, 0, 1000);
            if (!number)
                return std::nullopt;
            max_parallel_value = Value(*number);
        }

        // From here on nothing can fail: the checks are done and only checked members are copied.
        // Members are set in alphabetical order, as in the other objects built in these functions;
        // keep to that when adding one.
        auto admitted_par_auto = Value::object();
        admitted_par_auto.set("on", *on);
        admitted_par_auto.set("source", Value(*source));
        auto admitted_provenance = Value::object();
        admitted_provenance.set("light", *light);
        admitted_provenance.set("max_parallel", std::move(max_parallel_value));
        admitted_provenance.set("par_auto", std::move(admitted_par_auto));
        auto admitted_slots = Value::object();
        admitted_slots.set("free", Value(*free));
        admitted_slots.set("pool", Value(*pool));
        auto admitted = Value::object();
        admitted.set("base_sha", *base);
        admitted.set("item_ids", *items);
        admitted.set("plan_digest", *digest);
        admitted.set("provenance", std::move(admitted_provenance));
        admitted.set("slots", std::move(admitted_slots));
        return admitted;
    }

    // At most 64 waves of at most 64 items, so no more than 4096 texts in all. An empty list and
    // an empty wave both pass.
    bool is_wave_list(Value const* waves)
    {
        if (!waves || !waves->is_array() || waves->as_array().size() > 64)
            return false;
        for (auto const& wave : waves->as_array()) {
            if (!wave.is_array() || wave.as_array().size() > 64)
                return false;
            for (auto const& item : wave.as_array()) {
                if (!within_text_limit(&item))
                    return false;
            }
        }
        return true;
    }

    // A budget value: null when absent or null; an object of exactly `cost_micros` and `tokens`.
    // The outer nothing refuses the record.
    std::optional<Value> normalise_budget(Value const* value)
    {
        if (!value || value->is_null())
            return Value();
        if (!value->is_object())
            return std::nullopt;
        auto normalised = Value::object();
        // Both keys must be present, though each may be null. { "cost_micros": null, "tokens":
        // 5000.0 } becomes null and 5000, while an object with `tokens` alone is refused.
        for (auto key : { "cost_micros", "tokens" }) {
            auto const* count = value->find(key);
            if (!count)
                return std::nullopt;
            if (count->is_null()) {
                normalised.set(key, Value());
                continue;
            }
            // The upper bound matters for integer literals, which whole_number lets through up to
            // INT64_MAX.
            auto number = whole_in_range(count, 0, max_safe_integer);
            if (!number)
                return std::nullopt;
            normalised.set(key, Value(*number));
        }
        return normalised;
    }

    // The view points into the value's own string, so the value must neither change nor go away
    // while the key is in use. Values without a string `id` share the empty key.
    std::string_view id_key(Value const& value)
    {
        if (value.is_object()) {
            if (auto const* id = value.find("id"); id && id->is_string())
                return id->as_string();
        }
        return {};
    }

}

// Counts from the lead bytes alone and expects valid UTF-8. Sequences of one to three bytes are
// one unit, those of four bytes are a surrogate pair and count two, and continuation bytes (0x80
// to 0xBF) add nothing. The bytes C3 A9 give 1, and F0 9F 98 80 give 2.
std::size_t utf16_units(std::string_view utf8)
{
    std::size_t units = 0;
    for (unsigned char byte : utf8) {
        if (byte < 0x80 || (byte >= 0xC0 && byte <= 0xEF))
            units += 1;
        else if (byte >= 0xF0)
            units += 2;
    }
    return units;
}

std::optional<std::int64_t> whole_number(Value const& value)
{
    switch (value.kind()) {
    case json::Kind::NegInt:
        return value.as_i64();
    case json::Kind::PosInt:
        // A literal past the signed range counts only under the float rule, which its size fails.
        if (value.as_u64() <= std::uint64_t(INT64_MAX))
            return std::int64_t(value.as_u64());
        return std::nullopt;
    case json::Kind::Float: {
        double number = value.as_f64();
        // 3.0 passes, 3.5 fails the trunc test, and 1e16 is past 2^53 - 1, above which a double
        // can no longer tell every whole number from its neighbour. The size test must come before
        // the cast, since converting a double that does not fit the integer is undefined.
        if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > double(max_safe_integer))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    default:
        return std::nullopt;
    }
}

// The returned view is of the matching literal, not of the value's string, so it stays valid after
// the record is gone.
std::optional<std::string_view> parse_scope_word(Value const* value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    for (std::string_view word : { "org", "user", "project", "default" }) {
        if (value->as_string() == word)
            return word;
    }
    return std::nullopt;
}

// Admits the `orchestration` member of a split decision. `mode` is the decision word the caller
// has already checked, and the plan must repeat it: a "parallel" decision with a "sequential" plan
// is refused.
std::optional<Value> admit_parallel_plan(Value const* plan, std::string_view mode)
{
    if (!plan || !plan->is_object() || plan->as_object().empty())
        return std::nullopt;
    auto lanes = whole_in_range(plan->find("lanes"), 1, 64);
    if (!lanes || !is_word(plan->find("mode"), mode))
        return std::nullopt;
    auto const* waves = plan->find("waves");
    if (!is_wave_list(waves))
        return std::nullopt;
    std::optional<std::int64_t> replan;
    // An absent `replan` stays absent in the result. One that is present must be a whole number
    // from 1 to 10000, so a null here refuses the plan.
    if (auto const* value = plan->find("replan")) {
        replan = whole_in_range(value, 1, 10'000);
        if (!replan)
            return std::nullopt;
    }
    auto ref = admit_decision_ref(plan->find("decision_ref"));
    if (!ref)
        return std::nullopt;

    auto admitted = Value::object();
    admitted.set("decision_ref", std::move(*ref));
    admitted.set("lanes", Value(*lanes));
    admitted.set("mode", Value(mode));
    if (replan)
        admitted.set("replan", Value(*replan));
    admitted.set("waves", *waves);
    return admitted;
}

// Each check returns at once, and the result is built only after the last of them, so a
// half-filled record never gets out. `phase` and `note` are the only top-level members that may be
// missing; they fall back to "build" and the empty text.
std::optional<Value> normalise_split_decision(Value const& value)
{
    if (!value.is_object())
        return std::nullopt;
    if (!is_word(value.find("kind"), "framework") || !is_word(value.find("domain"), "orchestration"))
        return std::nullopt;
    auto const* id = value.find("id");
    auto const* run = value.find("run");
    auto const* at = value.find("at");
    if (!within_text_limit(id) || !within_text_limit(run) || !at || !at->is_number())
        return std::nullopt;
    auto const* subject = value.find("subject");
    if (!subject || !subject->is_object() || !is_word(subject->find("type"), "split"))
        return std::nullopt;
    auto const* subject_id = subject->find("id");
    // A split is about the run as a whole, so its subject must carry the run's own id. Both
    // as_string calls depend on the text checks made before them.
    if (!within_text_limit(subject_id) || subject_id->as_string() != run->as_string())
        return std::nullopt;
    auto const* decision = value.find("decision");
    if (!is_word(decision, "sequential") && !is_word(decision, "parallel"))
        return std::nullopt;
    auto phase = optional_text(value, "phase", "build");
    auto note = optional_text(value, "note", "");
    if (!phase || !note)
        return std::nullopt;
    auto const* reason_codes = value.find("reason_codes");
    auto const* evidence_ids = value.find("evidence_ids");
    if (!is_code_list(reason_codes) || !is_code_list(evidence_ids))
        return std::nullopt;
    auto const* confidence = value.find("confidence");
    if (!is_word(confidence, "low") && !is_word(confidence, "medium") && !is_word(confidence, "high"))
        return std::nullopt;
    if (!is_word(value.find("by"), "framework") || !is_word(value.find("via"), "auto"))
        return std::nullopt;
    auto plan = admit_parallel_plan(value.find("orchestration"), decision->as_string());
    if (!plan)
        return std::nullopt;

    // Members that had to equal one fixed word are written as that word. `changes` becomes an
    // empty array whatever the record held.
    auto normalised_subject = Value::object();
    normalised_subject.set("id", *subject_id);
    normalised_subject.set("type", Value("split"));
    auto normalised = Value::object();
    normalised.set("at", *at);
    normalised.set("by", Value("framework"));
    normalised.set("changes", Value::array());
    normalised.set("confidence", *confidence);
    normalised.set("decision", *decision);
    normalised.set("domain", Value("orchestration"));
    normalised.set("evidence_ids", *evidence_ids);
    normalised.set("id", *id);
    normalised.set("kind", Value("framework"));
    normalised.set("note", std::move(*note));
    normalised.set("orchestration", std::move(*plan));
    normalised.set("phase", std::move(*phase));
    normalised.set("reason_codes", *reason_codes);
    normalised.set("run", *run);
    normalised.set("subject", std::move(normalised_subject));
    normalised.set("via", Value("auto"));
    return normalised;
}

// Works like normalise_split_decision for budget records, but takes only those of the given run.
// `evidence_ids`, `confidence` and `phase` are not read; the result gets fixed values for them.
std::optional<Value> normalise_budget_decision(Value const& value, std::string_view run_id)
{
    if (!value.is_object())
        return std::nullopt;
    if (!is_word(value.find("kind"), "framework") || !is_word(value.find("domain"), "orchestration"))
        return std::nullopt;
    if (!is_word(value.find("run"), run_id))
        return std::nullopt;
    auto const* id = value.find("id");
    auto const* at = value.find("at");
    if (!within_text_limit(id) || !at || !at->is_number())
        return std::nullopt;
    auto const* decision = value.find("decision");
    std::string_view by;
    std::string_view via;
    // The decision word settles which `by` and `via` the record must carry. A "budget_stop" has to
    // come from "framework" at "step_boundary", so one marked as by "user" is refused.
    if (is_word(decision, "budget_stop")) {
        by = "framework";
        via = "step_boundary";
    } else if (is_word(decision, "budget_raised") || is_word(decision, "budget_raise_denied")) {
        by = "user";
        via = "par_raise_budget";
    } else {
        return std::nullopt;
    }
    if (!is_word(value.find("by"), by) || !is_word(value.find("via"), via))
        return std::nullopt;
    auto const* subject = value.find("subject");
    if (!subject || !subject->is_object())
        return std::nullopt;
    auto const* type = subject->find("type");
    auto const* subject_id = subject->find("id");
    if (!type || !type->is_string() || !within_text_limit(subject_id))
        return std::nullopt;
    // The subject is either this very run or a lane whose id has the form of a run id. That the
    // lane belongs to the run is not checked here.
    bool run_subject = type->as_string() == "run" && subject_id->as_string() == run_id;
    bool lane_subject = type->as_string() == "lane" && is_run_id(subject_id->as_string());
    if (!run_subject && !lane_subject)
        return std::nullopt;
    auto const* reason_codes = value.find("reason_codes");
    if (!is_code_list(reason_codes))
        return std::nullopt;
    auto note = optional_text(value, "note", "");
    if (!note)
        return std::nullopt;
    // Two kinds of nothing meet here: an empty optional refuses the record, while a null Value
    // means no budget was given and is kept. Both budget keys are therefore present in every
    // result.
    auto before = normalise_budget(value.find("budget_before"));
    if (!before)
        return std::nullopt;
    auto after = normalise_budget(value.find("budget_after"));
    if (!after)
        return std::nullopt;

    auto normalised_subject = Value::object();
    normalised_subject.set("id", *subject_id);
    normalised_subject.set("type", *type);
    auto normalised = Value::object();
    normalised.set("at", *at);
    normalised.set("budget_after", std::move(*after));
    normalised.set("budget_before", std::move(*before));
    normalised.set("by", Value(by));
    normalised.set("changes", Value::array());
    normalised.set("confidence", Value("high"));
    normalised.set("decision", *decision);
    normalised.set("domain", Value("orchestration"));
    normalised.set("evidence_ids", Value::array());
    normalised.set("id", *id);
    normalised.set("kind", Value("framework"));
    normalised.set("note", std::move(*note));
    normalised.set("phase", Value("build"));
    normalised.set("reason_codes", *reason_codes);
    normalised.set("run", Value(run_id));
    normalised.set("subject", std::move(normalised_subject));
    normalised.set("via", Value(via));
    return normalised;
}

std::vector<Value> parse_jsonl_capped(std::string_view text)
{
    // A log over the cap gives no records at all, not its first part.
    if (text.size() > decision_log_cap)
        return {};
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // The test is <= so that an empty rest still gets its turn and the step past the end stops the
    // loop. For "a\n" the pieces are "a" and an empty one, which is dropped as blank.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        auto piece = text.substr(start, end - start);
        if (!worktrees::trim_white_space(piece).empty())
            pieces.push_back(piece);
        start = end + 1;
    }
    std::vector<Value> values;
    values.reserve(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        auto parsed = json::parse_value(pieces[i]);
        // Blank lines are already gone, so the last piece is the last line with content. With
        // three lines, a broken third gives the first two values and a broken second gives none.
        if (!parsed) {
            // The last line may still be on its way to the disk; a bad line before it spoils the log.
            if (i + 1 == pieces.size())
                return values;
            return {};
        }
        values.push_back(std::move(*parsed));
    }
    return values;
}

bool is_framework_orchestration(Value const& value)
{
    return value.is_object() && is_word(value.find("kind"), "framework")
        && is_word(value.find("domain"), "orchestration");
}

std::vector<Value> keep_framework_orchestration(std::vector<Value> values)
{
    std::vector<Value> kept;
    for (auto& value : values) {
        if (is_framework_orchestration(value))
            kept.push_back(std::move(value));
    }
    return kept;
}

// Values that are refused are left out without an error, and the rest keep their order in the log.
std::vector<Value> collect_split_decisions(std::vector<Value> const& values)
{
    std::vector<Value> decisions;
    for (auto const& value : values) {
        if (auto normalised = normalise_split_decision(value))
            decisions.push_back(std::move(*normalised));
    }
    return decisions;
}

std::vector<Value> collect_orchestration_decisions(std::vector<Value> const& values, std::string_view run_id)
{
    std::vector<Value> decisions;
    for (auto const& value : values) {
        if (auto normalised = normalise_budget_decision(value, run_id);
            normalised && is_framework_orchestration(*normalised))
            decisions.push_back(std::move(*normalised));
    }
    return decisions;
}

// Keeps the last value of each id, at the place where that id first appeared: a1, b1, a2 becomes
// a2, b1.
std::vector<Value> dedupe_by_id(std::vector<Value> values)
{
    std::unordered_map<std::string_view, std::size_t> last;
    for (std::size_t i = 0; i < values.size(); ++i)
        last[id_key(values[i])] = i;
    std::vector<Value> kept;
    std::set<std::string_view> emitted;
    for (std::size_t i = 0; i < values.size(); ++i) {
        auto key = id_key(values[i]);
        // Copied, not moved: the keys in `last` and `emitted` are views into `values`, and moving
        // a value out could leave them dangling.
        if (emitted.insert(key).second)
            kept.push_back(values[last[key]]);
    }
    return kept;
}

// Null or anything but an array gives no rows. Entries are not normalised, so a reader cannot
// count on members beyond `kind` and `domain`.
std::vector<Value> collect_decision_rows(Value const* framework_decisions)
{
    std::vector<Value> rows;
    if (!framework_decisions || !framework_decisions->is_array())
        return rows;
    for (auto const& entry : framework_decisions->as_array()) {
        if (is_framework_orchestration(entry))
            rows.push_back(entry);
    }
    return rows;
}

}
