/*
 * Asks git for the repository's top folder first and falls back to the resolved path, so a folder
 * outside any repository still gets a root.
 */
#include "orchestration/plan_read.h"

#include "platform/folder.h"
#include "worktrees/repo_checks.h"

#include <fmt/format.h>

#include <filesystem>

namespace ostley::orchestration {

Result<std::string> plan_root(std::string_view folder)
{
    if (auto top = worktrees::git_toplevel(folder))
        return *top;
    auto canonical = platform::real_path(std::filesystem::path(folder));
    if (!canonical)
        return fail(fmt::format("{}: {}", folder, canonical.error().text));
    return canonical->string();
}

}
