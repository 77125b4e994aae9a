#include "worktrees/repo_checks.h"

#include "platform/atomic_write.h"
#include "platform/folder.h"
#include "platform/read_file.h"
#include "tools/text.h"
#include "worktrees/git_runner.h"
#include "worktrees/git_text.h"

#include <filesystem>

namespace ostley::worktrees {

namespace {

    std::optional<std::string> canonical_text(std::string_view path)
    {
        auto canonical = platform::real_path(std::filesystem::path(path));
        if (!canonical)
            return std::nullopt;
        return canonical->string();
    }

    std::string read_or_empty(std::filesystem::path const& path) { return platform::read_whole_file(path).value_or(std::string()); }

}

std::optional<std::string> git_toplevel(std::string_view folder)
{
    auto printed = git_capture(folder, { "rev-parse", "--show-toplevel" });
    if (!printed)
        return std::nullopt;
    return canonical_text(*printed);
}

bool is_repo_root(std::string_view folder)
{
    auto own = canonical_text(folder);
    if (!own)
        return false;
    auto top = git_toplevel(folder);
    return top && *top == *own;
}

void exclude_nestrel_dir(std::string_view folder)
{
    auto info = std::filesystem::path(folder) / ".git/info";
    auto file = info / "exclude";
    auto text = read_or_empty(file);
    for (auto line : tools::split_lines(text)) {
        if (trim_white_space(line) == ".nestrel/")
            return;
    }
    // Only an existing `.git` folder gets its `info` folder: making `.git` itself would plant the start
    // of a repository in a folder that has none (or in a subfolder of another one).
    auto git = platform::path_status(std::filesystem::path(folder) / ".git", platform::Links::NoFollow);
    if (!git || git->kind != platform::EntryKind::Folder)
        return;
    (void)platform::make_folders(info);
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    text += ".nestrel/\n";
    // Written whole through a temporary file, so a failed write leaves the old rules in place.
    (void)write_atomic(file, text);
}

}
