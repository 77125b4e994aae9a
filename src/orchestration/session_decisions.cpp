/*
 * Finds the decisions to show for a project, either in a session record or in a flow's
 * decisions.jsonl. Candidate names are collected from both places first and filtered by the form
 * of their ids. With an id, an exact name is preferred, then a prefix that fits one candidate
 * alone; without one, the candidates are read in turn and the one with the greatest time key is
 * kept. A result that is found passes through answer, which caps its length, and anything that
 * goes wrong on the way gives an empty result.
 */
#include "orchestration/session_decisions.h"

#include "orchestration/orch_admit.h"
#include "orchestration/run_ids.h"
#include "platform/folder.h"
#include "platform/root_reads.h"
#include "sessions/session_store.h"
#include "base/utf8.h"
#include "tools/text.h"
#include "json/reader.h"

#include <algorithm>

namespace ostley::orchestration {

namespace fs = std::filesystem;
using json::Value;

namespace {

    struct FlowSummary {
        std::vector<Value> records;
        // The greatest time key among the integer "at" members, or 0 when no record has one.
        std::int64_t updated { 0 };
    };

    // The flow ids of the project, smallest first, at most 200; none when `.nestrel/flows` is not a
    // real folder reached without a link.
    std::vector<std::string> list_flow_ids(std::string const& root)
    {
        std::vector<std::string> ids;
        auto flows = platform::Folder::open_beneath(root, ".nestrel/flows");
        if (!flows)
            return ids;
        for (auto const& entry : flows->list().value_or(std::vector<platform::FolderEntry> {})) {
            if (is_flow_id(entry.name))
                ids.push_back(entry.name);
        }
        // Sorting before the cut makes the kept ids independent of the order in which the folder
        // is listed.
        std::sort(ids.begin(), ids.end());
        if (ids.size() > flows_considered_limit)
            ids.resize(flows_considered_limit);
        return ids;
    }

    // A time key: an integer within the signed 64-bit range, else 0.
    std::int64_t time_key(Value const* value)
    {
        if (!value)
            return 0;
        if (value->kind() == json::Kind::NegInt)
            return value->as_i64();
        // A larger value would turn negative in the cast and sort as very old;
        // 9223372036854775808, one past the maximum, gives 0 instead.
        if (value->kind() == json::Kind::PosInt && value->as_u64() <= std::uint64_t(INT64_MAX))
            return std::int64_t(value->as_u64());
        return 0;
    }

    // A line that does not parse or is not an object is skipped and the rest of the log still
    // counts. A log without a single object gives nothing, so the flow is no candidate for the
    // latest.
    std::optional<FlowSummary> read_flow_summary(std::string const& root, std::string const& flow)
    {
        auto folder = platform::Folder::open(root);
        if (!folder)
            return std::nullopt;
        auto text = folder->read_file(".nestrel/flows/" + flow + "/decisions.jsonl", decision_log_cap);
        if (!text || !is_utf8(*text))
            return std::nullopt;
        FlowSummary summary;
        bool any_at = false;
        for (auto line : tools::split_lines(*text)) {
            auto value = json::parse_value(line);
            if (!value || !value->is_object())
                continue;
            if (auto const* at = value->find("at"); at && at->is_integer()) {
                auto key = time_key(at);
                // The first key is taken as it is, not compared with the initial 0: keys of -5 and
                // -3 give -3, where a plain maximum would give 0.
                summary.updated = any_at ? std::max(summary.updated, key) : key;
                any_at = true;
            }
            // The move comes last because "at" points into this value.
            summary.records.push_back(std::move(*value));
        }
        if (summary.records.empty())
            return std::nullopt;
        return summary;
    }

    // Links are resolved where the path can be; otherwise the spelling decides, after normalising,
    // so that "/a/b/../c" still equals "/a/c".
    bool same_path(std::string_view candidate, std::string const& root)
    {
        auto canonical = platform::real_path(fs::path(candidate));
        fs::path path = canonical ? *canonical : fs::path(candidate);
        return path.lexically_normal() == fs::path(root).lexically_normal();
    }

    // One matching key is enough; a key that is absent or not a string is passed over.
    bool belongs_to(Value const& record, std::string const& root)
    {
        for (auto key : { "cwd", "project" }) {
            if (auto const* folder = record.find(key);
                folder && folder->is_string() && same_path(folder->as_string(), root))
                return true;
        }
        return false;
    }

    bool non_empty_array(Value const* value)
    {
        return value && value->is_array() && !value->as_array().empty();
    }

    SessionDecisions answer(std::vector<Value> items, std::string name)
    {
        // The cut keeps the first entries, in the order of the record or log.
        if (items.size() > decision_entries_limit)
            items.resize(decision_entries_limit);
        return SessionDecisions { std::move(items), std::move(name) };
    }

    std::vector<Value> framework_decisions(Value const& record)
    {
        auto const* decisions = record.find("frameworkDecisions");
        if (!decisions || !decisions->is_array())
            return {};
        return decisions->as_array();
    }

}

SessionDecisions session_decisions(
    std::string const& cwd, std::optional<std::string> const& id, std::optional<fs::path> const& sessions_folder)
{
    auto canonical = platform::real_path(fs::path(cwd));
    // A folder that cannot be resolved is used as it was given, so the lookups below simply find
    // less.
    std::string root = canonical ? canonical->string() : cwd;
    std::vector<std::string> sessions;
    // The records of this view are named by ids of at most 80 characters.
    if (sessions_folder)
        sessions = sessions::list_session_ids(*sessions_folder);
    std::erase_if(sessions, [](std::string const& name) { return !is_session_name(name, 80); });
    auto flows = list_flow_ids(root);

    if (id) {
        if (!is_session_name(*id, 80))
            return {};
        std::optional<std::string> chosen;
        bool chosen_session = false;
        // The first exact match stays. Sessions are considered before flows, so a session hides a
        // flow of the same name.
        auto consider = [&](std::vector<std::string> const& names, bool is_session) {
            for (auto const& name : names) {
                if (name == *id && !chosen) {
                    chosen = name;
                    chosen_session = is_session;
                }
            }
        };
        consider(sessions, true);
        consider(flows, false);
        // Exact names go first so that "run" stays reachable beside "run-2". As a prefix, "ru"
        // would fit both and give the empty answer; a session and a flow that both fit count as
        // two matches as well.
        if (!chosen) {
            std::vector<std::pair<std::string, bool>> matches;
            for (auto const& name : sessions)
                if (name.starts_with(*id))
                    matches.emplace_back(name, true);
            for (auto const& name : flows)
                if (name.starts_with(*id))
                    matches.emplace_back(name, false);
            if (matches.size() != 1)
                return {};
            chosen = matches.front().first;
            chosen_session = matches.front().second;
        }
        if (chosen_session) {
            // A session can be chosen only from a list that was filled from sessions_folder, so
            // the optional holds a value here.
            auto record = sessions::read_session_record(*sessions_folder, *chosen);
            if (!record)
                return {};
            return answer(framework_decisions(*record), *chosen);
        }
        auto summary = read_flow_summary(root, *chosen);
        if (!summary)
            return {};
        return answer(std::move(summary->records), *chosen);
    }

    // The latest: the greatest time key wins, a later candidate winning a tie (so a flow beats a session).
    std::optional<std::int64_t> best_time;
    std::vector<Value> best_items;
    std::string best_name;
    auto offer = [&](std::int64_t time, std::vector<Value> items, std::string const& name) {
        // best_time is an optional so that the first candidate is accepted whatever its key, even
        // a negative one.
        if (best_time && time < *best_time)
            return;
        best_time = time;
        best_items = std::move(items);
        best_name = name;
    };
    for (auto const& session : sessions) {
        auto record = sessions::read_session_record(*sessions_folder, session);
        if (!record || !record->is_object() || !belongs_to(*record, root))
            continue;
        // Either array lets a session compete, but only frameworkDecisions is carried into the
        // answer. A session with "decisions" alone can thus be the latest and give its name with
        // an empty list.
        if (!non_empty_array(record->find("frameworkDecisions")) && !non_empty_array(record->find("decisions")))
            continue;
        offer(time_key(record->find("updatedAt")), framework_decisions(*record), session);
    }
    // This loop has to stay after the one for sessions, since equal keys are settled by the order
    // of the offers.
    for (auto const& flow : flows) {
        if (auto summary = read_flow_summary(root, flow))
            offer(summary->updated, std::move(summary->records), flow);
    }
    if (!best_time)
        return {};
    return answer(std::move(best_items), best_name);
}

SessionDecisions session_decisions(std::string const& cwd, std::optional<std::string> const& id)
{
    return session_decisions(cwd, id, sessions::agent_sessions_dir());
}

}
