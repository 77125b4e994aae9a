/*
 * Answers two questions with one call: without a flow id it lists the flows of a project, and with
 * one it reads that flow's files as raw text. Both start from the canonical project folder.
 */
#include "orchestration/flow_files.h"

#include "orchestration/agent_folders.h"
#include "orchestration/plan_read.h"
#include "platform/root_reads.h"

#include <fmt/format.h>

namespace ostley::orchestration {

Result<FlowFiles> flow_events_read(std::string const& cwd, std::optional<std::string> const& flow_id)
{
    auto root = TRY(canonical_folder(cwd));
    FlowFiles files;
    if (!flow_id) {
        auto flows = platform::join_no_symlink(root, { ".nestrel", "flows" });
        if (!flows) {
            // A project without a flows folder gives an empty list; other failures to open it are
            // reported.
            if (flows.error().failure == platform::RootFailure::NotFound)
                return files;
            return fail(fmt::format(".nestrel/flows: {}", flows.error().text));
        }
        auto entries = TRY(list_real_folders(std::move(*flows)));
        // Unsafe names go before the cap is applied, so they take none of the 50 places, and
        // sorting first means that the newest flows are kept.
        std::erase_if(entries, [](FolderEntry const& entry) { return !is_safe_name(entry.name); });
        sort_newest_first(entries);
        for (auto& entry : entries) {
            if (files.ids.size() == flow_listing_limit)
                break;
            files.ids.push_back(std::move(entry.name));
        }
        return files;
    }
    // The id becomes a path component below, so it is checked before any read.
    if (!is_safe_name(*flow_id))
        return fail(fmt::format("invalid flow id: {}", *flow_id));
    auto read = [&](char const* name) {
        return platform::read_file_in_root(root, { ".nestrel", "flows", *flow_id, name });
    };
    auto events = TRY(read("events.jsonl"));
    // A failed read has already returned through TRY; an empty value means that the file is
    // absent. Only events.jsonl is required, and the other two may be missing.
    if (!events)
        return fail(fmt::format("no flow {} in {}", *flow_id, root));
    files.ids.push_back(*flow_id);
    files.events = std::move(events);
    files.plan_progress = TRY(read("plan-progress.json"));
    files.decisions = TRY(read("decisions.jsonl"));
    return files;
}

}
