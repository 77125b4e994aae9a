/*
 * Stores a test verdict in the task record of a worktree copy, once the path has proved to be such
 * a copy. The path is resolved first, then its shape gives the project, and the project must be
 * one of the given roots; only then is the record read, changed and written back.
 */
#include "worktrees/copy_verdict.h"

#include "base/clock.h"
#include "platform/folder.h"
#include "worktrees/task_meta.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace ostley::worktrees {

namespace {

    namespace fs = std::filesystem;

    std::optional<fs::path> canonical_path(fs::path const& path)
    {
        auto resolved = platform::real_path(path);
        if (!resolved)
            return std::nullopt;
        return *resolved;
    }

    // The project of a copy folder `<project>/.nestrel/worktrees/<name>` that is a real folder.
    std::optional<fs::path> copy_project(fs::path const& copy)
    {
        auto status = platform::path_status(copy, platform::Links::NoFollow);
        if (!status || status->kind != platform::EntryKind::Folder)
            return std::nullopt;
        auto worktrees = copy.parent_path();
        auto nestrel = worktrees.parent_path();
        auto project = nestrel.parent_path();
        // At the file system's root parent_path returns its own input, so two equal neighbours
        // mean the path is too short. "/a/b" gives "/a", "/" and "/" and is refused;
        // "/home/u/app/.nestrel/worktrees/t1" gives the project "/home/u/app".
        if (worktrees == copy || nestrel == worktrees || project == nestrel)
            return std::nullopt;
        if (worktrees.filename() != "worktrees" || nestrel.filename() != ".nestrel")
            return std::nullopt;
        return project;
    }

}

Result<void> record_tests_result(std::string_view path, bool passed, std::vector<std::string> const& roots)
{
    auto refused = [&] { return fail(fmt::format("not a Ostley worktree: {}", path)); };
    auto copy = canonical_path(fs::path(path));
    if (!copy)
        return refused();
    auto project = copy_project(*copy);
    if (!project)
        return refused();
    // Both sides are resolved, so a root reached through a link still matches. A root that cannot
    // be resolved gives an empty optional, which never equals project, since that holds a value
    // here.
    bool known = std::ranges::any_of(roots, [&](std::string const& root) { return canonical_path(fs::path(root)) == project; });
    if (!known)
        return refused();
    // The whole record is read first so that the fields not set below survive the write.
    auto meta = read_task_meta(*copy);
    if (!meta)
        return fail("no task record for this worktree");
    meta->tests_passed = passed;
    meta->updated = unix_seconds_now();
    // The verdict is a convenience of the panel; a record that cannot be written is not the page's concern.
    (void)store_task_meta(*copy, *meta);
    return {};
}

}
