/*
 * Gathers the decisions stored under one id from up to three places into a single JSON array,
 * oldest first. The session record is asked first; the flow log is read only when that gave
 * nothing, while a run log's records are appended whatever came before. Each source is cut to its
 * last records, then the merged list is sorted by time and cut again.
 */
#include "orchestration/orch_decisions.h"

#include "orchestration/orch_admit.h"
#include "orchestration/run_ids.h"
#include "platform/root_reads.h"
#include "sessions/session_store.h"

#include <algorithm>
#include <compare>

namespace ostley::orchestration {

using json::Value;

namespace {

    void keep_last(std::vector<Value>& values, std::size_t count)
    {
        if (values.size() > count)
            values.erase(values.begin(), values.end() - std::ptrdiff_t(count));
    }

    // A log's text through the no-link reader; absence and every refusal read as an empty log.
    std::string log_text(std::string const& root, char const* folder, std::string const& id)
    {
        auto text = platform::read_file_in_root(root, { ".nestrel", folder, id, "decisions.jsonl" });
        if (!text || !*text)
            return {};
        return std::move(**text);
    }

    // A record without a numeric `at` counts as time 0, so it sorts ahead of positive times and is
    // among the first to go when the list is cut.
    double time_of(Value const& record)
    {
        auto const* at = record.find("at");
        return at && at->is_number() ? at->as_f64() : 0.0;
    }

}

Value agent_session_orchestration(std::string const& id, std::optional<std::string> const& cwd,
    std::optional<std::filesystem::path> const& sessions_folder)
{
    std::vector<Value> list;
    if (is_session_name(id, 128) && sessions_folder) {
        // Bounded and link-free like every other read of the agent's session records.
        if (auto record = sessions::read_session_record(*sessions_folder, id))
            list = collect_decision_rows(record->find("frameworkDecisions"));
        keep_last(list, orchestration_record_limit);
    }
    if (cwd) {
        if (list.empty() && is_flow_id(id)) {
            auto values = parse_jsonl_capped(log_text(*cwd, "flows", id));
            // Repeated ids are folded before the cut, so a decision logged several times takes up
            // one place of the limit.
            list = keep_framework_orchestration(dedupe_by_id(collect_split_decisions(values)));
            keep_last(list, orchestration_record_limit);
        }
        // Not an alternative to the flow branch: "f-12" passes both tests and can draw on both
        // folders.
        if (is_run_id(id)) {
            auto runs = collect_orchestration_decisions(parse_jsonl_capped(log_text(*cwd, "runs", id)), id);
            keep_last(runs, orchestration_record_limit);
            std::move(runs.begin(), runs.end(), std::back_inserter(list));
        }
    }
    std::stable_sort(list.begin(), list.end(), [](Value const& a, Value const& b) {
        // The total order of doubles, so that no NaN-like oddity can break the sort.
        return std::strong_order(time_of(a), time_of(b)) < 0;
    });
    list = keep_framework_orchestration(std::move(list));
    // Two full sources make 400 records; the 200 oldest are dropped here.
    keep_last(list, orchestration_record_limit);
    return Value(std::move(list));
}

Value agent_session_orchestration(std::string const& id, std::optional<std::string> const& cwd)
{
    return agent_session_orchestration(id, cwd, sessions::agent_sessions_dir());
}

}
