#include "analysis/project_tree.h"

#include "analysis/ask_fs.h"
#include "analysis/git_query.h"
#include "analysis/languages.h"
#include "analysis/text_rules.h"
#include "platform/folder_entries.h"
#include "sessions/redact.h"
#include "tools/text.h"
#include "worktrees/git_runner.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostley::analysis {

namespace {

    constexpr std::uint32_t tally_file_limit = 50'000;
    constexpr int tally_depth_limit = 12;
    constexpr std::uint64_t line_count_size_limit = 1'000'000;

    constexpr std::array skipped_dir_names = { "dist", "venv", "build", "vendor", "target", "__pycache__", "node_modules" };

    std::uint64_t count_lines(std::string_view text)
    {
        if (text.empty())
            return 0;
        auto breaks = static_cast<std::uint64_t>(std::ranges::count(text, '\n'));
        return text.back() == '\n' ? breaks : breaks + 1;
    }

    std::uint64_t newlines_in(int folder, std::string const& name)
    {
        auto file = platform::open_file_at(folder, name);
        if (!file)
            return 0;
        struct stat info { };
        if (::fstat(file->get(), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > line_count_size_limit)
            return 0;
        auto bytes = platform::read_up_to(file->get(), line_count_size_limit);
        if (!bytes)
            return 0;
        return static_cast<std::uint64_t>(std::ranges::count(*bytes, '\n'));
    }

    bool holds_git_entry(int folder)
    {
        struct stat info { };
        return ::fstatat(folder, ".git", &info, 0) == 0;
    }

    void tally_folder(int folder, dev_t device, int depth, SourceCounts& counts)
    {
        auto entries = platform::read_folder_entries(folder);
        if (!entries)
            return;
        for (auto const& entry : *entries) {
            if (counts.files >= tally_file_limit)
                return;
            if (entry.kind == platform::EntryKind::Link)
                continue;
            if (entry.kind == platform::EntryKind::Folder) {
                if (depth >= tally_depth_limit || is_skipped_dir_name(entry.name))
                    continue;
                auto sub = platform::enter_subfolder(folder, entry.name, device);
                if (!sub || holds_git_entry(sub->get()))
                    continue;
                tally_folder(sub->get(), device, depth + 1, counts);
                continue;
            }
            ++counts.files;
            auto language = language_of(entry.name);
            if (!language)
                continue;
            ++counts.languages[std::string(*language)];
            if (entry.kind == platform::EntryKind::File)
                counts.lines += newlines_in(folder, entry.name);
        }
    }

}

Result<ProjectFile> read_project_file(std::string_view root, std::string_view rel)
{
    auto guard = TRY(read_nestrelignore(root));
    auto view = TRY(project_file_view(guard, rel, project_file_cap));
    ProjectFile file;
    file.rel = view.rel;
    file.lines = count_lines(view.text);
    file.truncated = view.truncated;
    worktrees::GitArgs args { "--no-pager", "-c", "core.fsmonitor=false", "-c", "log.showSignature=false", "log", "--max-count=1",
        "--date=short", "--format=%h %ad %an \u2014 %s", "--no-color", "--no-ext-diff", "--no-textconv", "--", view.rel };
    auto run = worktrees::run_git_process(guard.root, args,
        { { "GIT_PAGER", "cat" }, { "GIT_TERMINAL_PROMPT", "0" }, { "GIT_OPTIONAL_LOCKS", "0" } });
    if (run && run->exit_code == 0) {
        auto line = tools::decode_utf8_lossy(run->out);
        auto trimmed = trim_white(line);
        if (!trimmed.empty())
            file.last_commit = sessions::redact_secrets(trimmed);
    }
    file.text = sessions::redact_secrets(view.text);
    return file;
}

Result<ProjectTree> list_project_dir(std::string_view root, std::string_view rel)
{
    auto guard = TRY(read_nestrelignore(root));
    return project_tree_listing(guard, rel, project_tree_cap);
}

std::optional<DocStamp> last_commit_facts(std::string_view folder)
{
    auto line = git_line(folder, { "log", "-1", "--format=%cI%x09%an" });
    if (!line)
        return std::nullopt;
    auto tab = line->find('\t');
    if (tab == std::string::npos)
        return std::nullopt;
    return DocStamp { line->substr(0, tab), line->substr(tab + 1) };
}

SourceCounts tally_repo_files(std::string_view folder)
{
    SourceCounts counts;
    if (auto root = platform::open_walk_root(std::string(folder)))
        tally_folder(root->folder.get(), root->device, 0, counts);
    return counts;
}

bool has_git_entry(std::string_view folder)
{
    struct stat info { };
    return ::stat((std::string(folder) + "/.git").c_str(), &info) == 0;
}

bool is_skipped_dir_name(std::string_view name)
{
    return name.starts_with('.') || std::ranges::find(skipped_dir_names, name) != skipped_dir_names.end();
}

}
