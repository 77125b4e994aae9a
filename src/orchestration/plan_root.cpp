#include "orchestration/plan_read.h"

#include "platform/system_error.h"
#include "worktrees/repo_checks.h"

#include <fmt/format.h>

#include <filesystem>

namespace ostley::orchestration {

Result<std::string> plan_root(std::string_view folder)
{
    if (auto top = worktrees::git_toplevel(folder))
        return *top;
    std::error_code error;
    auto canonical = std::filesystem::canonical(std::filesystem::path(folder), error);
    if (error)
        return fail(fmt::format("{}: {}", folder, platform::system_error_text(error.value())));
    return canonical.string();
}

}
