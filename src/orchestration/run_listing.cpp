/*
 * Lists runs with their state text, whether each can be resumed and a flag drawn from the
 * program's permission mode. The highest-numbered agent lock decides on resuming: it holds a run
 * back only while it is unreleased, has a positive pid and a recent heartbeat. A lock that is
 * missing, unreadable or malformed holds nothing back, whereas a failed state read ends the whole
 * listing. One clock reading serves the listing, so its runs are judged at the same moment.
 */
#include "orchestration/run_listing.h"

#include "base/clock.h"
#include "orchestration/agent_folders.h"
#include "orchestration/run_ids.h"
#include "platform/folder_entries.h"
#include "platform/root_reads.h"
#include "json/reader.h"

#include <fmt/format.h>

#include <chrono>

namespace ostley::orchestration {

namespace {

    std::vector<std::string> run_components(std::string_view run_id, std::string_view file = {})
    {
        std::vector<std::string> components { ".nestrel", "runs", std::string(run_id) };
        if (!file.empty())
            components.emplace_back(file);
        return components;
    }

    // The largest lock number among the names of an open run folder.
    std::optional<std::uint32_t> newest_lock(platform::Fd folder)
    {
        auto entries = platform::read_folder_entries(folder.get());
        if (!entries)
            return std::nullopt;
        std::optional<std::uint32_t> newest;
        for (auto const& entry : *entries) {
            // Compared as numbers, because text order would put "agent.9.json" after
            // "agent.10.json".
            if (auto number = agent_lock_number(entry.name); number && (!newest || *number > *newest))
                newest = number;
        }
        return newest;
    }

}

std::optional<std::uint32_t> agent_lock_number(std::string_view name)
{
    // The shortest valid name has 6 + 1 + 5 = 12 characters and the longest, with nine digits, 20.
    // The lower bound also stops "agent.json", whose single dot satisfies both tests; its length
    // less 11 would wrap around below.
    if (!name.starts_with("agent.") || !name.ends_with(".json") || name.size() < 12 || name.size() > 20)
        return std::nullopt;
    auto digits = name.substr(6, name.size() - 11);
    if (digits.empty() || digits.size() > 9)
        return std::nullopt;
    // Nine digits reach 999999999 at most, which fits 32 bits, so the sum cannot overflow.
    std::uint32_t number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        number = number * 10 + std::uint32_t(c - '0');
    }
    return number;
}

bool run_is_resumable(std::string_view project, std::string_view run_id, std::uint64_t now)
{
    if (!is_run_id(run_id))
        return false;
    // Without a program.json reachable free of links the run is not resumable, whatever its locks
    // say.
    if (!platform::join_no_symlink(project, run_components(run_id, "program.json")))
        return false;
    auto folder = platform::join_no_symlink(project, run_components(run_id));
    if (!folder)
        return true;
    auto newest = newest_lock(std::move(*folder));
    if (!newest)
        return true;
    auto text = platform::read_file_in_root(project, run_components(run_id, fmt::format("agent.{}.json", *newest)));
    if (!text || !*text)
        return true;
    auto lock = json::parse(**text);
    if (!lock || !lock->is_object())
        return true;
    // Only a JSON true releases the lock; the string "true" goes on to the pid and heartbeat
    // tests.
    if (auto const* released = lock->find("released"); released && released->is_bool() && released->as_bool())
        return true;
    auto const* pid = lock->find("pid");
    auto const* heartbeat = lock->find("heartbeat_ms");
    // A pid past the signed 64-bit range, or a fractional or negative heartbeat, is no live lock.
    if (!pid || !pid->is_integer() || (pid->kind() == json::Kind::PosInt && pid->as_u64() > std::uint64_t(INT64_MAX)))
        return true;
    if (!heartbeat || heartbeat->kind() != json::Kind::PosInt)
        return true;
    auto beat = heartbeat->as_u64();
    // A heartbeat ahead of `now` gives age 0 and counts as fresh; plain unsigned subtraction would
    // wrap to a huge age.
    auto age = now > beat ? now - beat : 0;
    // The pid is judged by its value alone, with no process looked up. Zero and negative numbers
    // pass the integer test above but are not live.
    bool live_pid = pid->kind() == json::Kind::PosInt && pid->as_u64() >= 1;
    return age >= stale_heartbeat_ms || !live_pid;
}

bool run_is_resumable(std::string_view project, std::string_view run_id)
{
    return run_is_resumable(project, run_id, unix_millis_now());
}

// False only when `permission_mode` inside `program` is the string "full". A bad id, a failed read
// and a missing mode all answer true.
bool read_run_program(std::string_view project, std::string_view run_id)
{
    if (!is_run_id(run_id))
        return true;
    auto text = platform::read_file_in_root(project, run_components(run_id, "program.json"));
    if (!text || !*text)
        return true;
    auto program = json::parse(**text);
    if (!program)
        return true;
    auto const* inner = program->find("program");
    auto const* mode = inner ? inner->find("permission_mode") : nullptr;
    return !(mode && mode->is_string() && mode->as_string() == "full");
}

Result<AgentRunList> par_runs_read(std::string const& cwd, std::optional<std::string> const& run_id)
{
    auto root = TRY(canonical_folder(cwd));
    std::vector<std::string> ids;
    if (run_id) {
        if (!is_run_id(*run_id))
            return fail(fmt::format("invalid run id: {}", *run_id));
        ids.push_back(*run_id);
    } else {
        auto runs = platform::join_no_symlink(root, { ".nestrel", "runs" });
        if (!runs) {
            // A project without a runs folder has an empty list; any other failure to open it is
            // an error.
            if (runs.error().failure == platform::RootFailure::NotFound)
                return AgentRunList {};
            return fail(fmt::format(".nestrel/runs: {}", runs.error().text));
        }
        auto entries = TRY(list_real_folders(std::move(*runs)));
        // Filtered before the cut, so folders with other names take no places from real runs.
        // Sorting then makes the cut drop the oldest.
        std::erase_if(entries, [](FolderEntry const& entry) { return !is_run_id(entry.name); });
        sort_newest_first(entries);
        for (auto& entry : entries) {
            if (ids.size() == run_listing_limit)
                break;
            ids.push_back(std::move(entry.name));
        }
    }
    AgentRunList list;
    auto now = unix_millis_now();
    for (auto& id : ids) {
        auto state = TRY(platform::read_file_in_root(root, run_components(id, "state.json")));
        bool resumable = run_is_resumable(root, id, now);
        bool in_terminal = read_run_program(root, id);
        // `id` is moved from here, so the calls that need it must stay above.
        list.runs.push_back(AgentRun { std::move(id), std::move(state), resumable, in_terminal });
    }
    return list;
}

}
