/*
 * Finds the project that a task copy or flow folder belongs to by making the path canonical first
 * and then walking up it one folder at a time. The nearest matching ancestor decides the answer,
 * and the cache path is built from that root without checking that it exists.
 */
#include "tools/task_folders.h"

#include "platform/folder.h"

namespace ostley::tools {

namespace {

    std::optional<std::string> canonical(std::string const& path)
    {
        auto resolved = platform::real_path(path);
        if (!resolved)
            return std::nullopt;
        return resolved->string();
    }

    // Component-wise: /a/b is under /a and under itself, not under /a/b2's parent /a/b2.
    bool is_under(std::string_view path, std::string_view base)
    {
        if (!path.starts_with(base))
            return false;
        return path.size() == base.size() || path[base.size()] == '/' || base == "/";
    }

    std::string join(std::string_view folder, std::string_view name)
    {
        std::string joined(folder);
        if (joined.empty() || joined.back() != '/')
            joined += '/';
        joined += name;
        return joined;
    }

}

std::optional<std::string> task_folders_root(std::string_view folder)
{
    auto path = canonical(std::string(folder));
    if (!path)
        return std::nullopt;
    std::string ancestor = *path;
    while (true) {
        auto worktrees = join(ancestor, ".nestrel/worktrees");
        auto flows = join(ancestor, ".nestrel/flows");
        if (is_under(*path, worktrees) || is_under(*path, flows)) {
            auto root = canonical(ancestor);
            if (!root)
                return std::nullopt;
            for (auto const& inner : { join(*root, ".nestrel/worktrees"), join(*root, ".nestrel/flows") }) {
                // The container folder itself is not a task copy: /p/.nestrel/worktrees gives
                // nothing, while /p/.nestrel/worktrees/t1/src gives /p.
                if (is_under(*path, inner) && *path != inner)
                    return root;
            }
            return std::nullopt;
        }
        if (ancestor == "/")
            return std::nullopt;
        auto at = ancestor.rfind('/');
        // For /a the last slash is at 0, so the next ancestor has to be "/"; an empty string would
        // never meet the test above and the walk would not end.
        ancestor = at == 0 ? std::string("/") : ancestor.substr(0, at);
    }
}

std::optional<std::string> in_task_folders(std::string_view folder)
{
    auto root = task_folders_root(folder);
    if (!root)
        return std::nullopt;
    return join(*root, ".nestrel/cache/target");
}

}
