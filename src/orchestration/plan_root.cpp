#include "orchestration/plan_read.h"

#include "platform/system_error.h"
#include "worktrees/repo_checks.h"

#include <fmt/format.h>

#include <filesystem>

namespace ostley::orchestration {

bool is_safe_name(std::string_view name)
{
    if (name.empty() || name.size() > 128 || name.find("..") != std::string_view::npos)
        return false;
    auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    if (!alnum(name.front()))
        return false;
    for (char c : name)
        if (!alnum(c) && c != '-' && c != '.' && c != '_')
            return false;
    return true;
}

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
