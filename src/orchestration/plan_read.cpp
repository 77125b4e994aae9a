/*
 * Looks up the folder that stands for `cwd` in the merge records, then reads the session's plan
 * beneath that folder's repository root.
 */
#include "orchestration/plan_read.h"

#include "platform/folder.h"
#include "platform/root_reads.h"
#include "worktrees/merge_records.h"

#include <fmt/format.h>

#include <filesystem>

namespace ostley::orchestration {

Result<std::optional<std::string>> plan_read(std::string const& cwd, std::string const& session)
{
    // The session becomes part of a file name, so it is checked before any lookup.
    if (!is_safe_name(session))
        return fail(fmt::format("invalid session id: {}", session));
    auto folder = worktrees::find_merge_record(cwd);
    if (!platform::is_folder(folder))
        return std::optional<std::string> {};
    auto root = TRY(plan_root(folder));
    return platform::read_file_in_root(root, { ".nestrel", "plans", session + ".json" });
}

}
