#include "analysis/project_tree.h"

#include "analysis/ask_fs.h"
#include "analysis/git_query.h"
#include "analysis/languages.h"
#include "analysis/text_rules.h"
#include "platform/folder.h"
#include "sessions/redact.h"
#include "tools/text.h"
#include "worktrees/git_runner.h"

#include <algorithm>
#include <array>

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

    std::uint64_t newlines_of(int file)
    {
        auto bytes = platform::read_up_to(file, line_count_size_limit);
        if (!bytes)
            return 0;
        return static_cast<std::uint64_t>(std::ranges::count(*bytes, '\n'));
    }

    bool holds_git_entry(int folder)
    {
        return platform::status_at(folder, ".git", platform::Links::Follow).has_value();
    }

    struct Tally {
        dev_t device;
        LineCounts const* known; // the counts of the last tally, when there is one
        LineCounts* seen; // this tally's counts, when they are kept
        SourceCounts counts;

        static FileStampKey stamp_of(platform::EntryStatus const& status)
        {
            return FileStampKey { status.inode, status.size, status.modified_ns };
        }

        std::uint64_t read_newlines(int folder, std::string const& name, std::optional<FileStampKey>& stamp)
        {
            auto file = platform::open_file_at(folder, name);
            if (!file)
                return 0;
            auto status = platform::status_of(file->get());
            if (!status || status->kind != platform::EntryKind::File || status->size > line_count_size_limit)
                return 0;
            stamp = stamp_of(*status);
            return newlines_of(file->get());
        }

        std::uint64_t newlines_in(int folder, std::string const& name, std::string const& prefix)
        {
            std::optional<FileStampKey> stamp;
            if (!seen)
                return read_newlines(folder, name, stamp);
            // The entry's own stamp first: an unchanged file is not opened at all.
            auto rel = prefix + name;
            if (auto status = platform::status_at(folder, name); status && status->kind == platform::EntryKind::File) {
                if (auto it = known->find(rel); it != known->end() && it->second.stamp == stamp_of(*status)) {
                    auto newlines = it->second.newlines;
                    seen->emplace(std::move(rel), it->second);
                    return newlines;
                }
            }
            auto newlines = read_newlines(folder, name, stamp);
            if (stamp)
                seen->emplace(std::move(rel), CountedFile { *stamp, newlines });
            return newlines;
        }

        void visit(int folder, std::string const& prefix, int depth)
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
                    visit(sub->get(), prefix + entry.name + "/", depth + 1);
                    continue;
                }
                ++counts.files;
                auto language = language_of(entry.name);
                if (!language)
                    continue;
                ++counts.languages[std::string(*language)];
                if (entry.kind == platform::EntryKind::File)
                    counts.lines += newlines_in(folder, entry.name, prefix);
            }
        }
    };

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

SourceCounts tally_repo_files(std::string_view folder, LineCounts* cache)
{
    auto root = platform::open_walk_root(std::string(folder));
    if (!root)
        return {};
    LineCounts seen;
    Tally tally { root->device, cache, cache ? &seen : nullptr, {} };
    tally.visit(root->folder.get(), "", 0);
    if (cache)
        *cache = std::move(seen);
    return std::move(tally.counts);
}

bool has_git_entry(std::string_view folder)
{
    return platform::path_status(std::string(folder) + "/.git").has_value();
}

bool is_skipped_dir_name(std::string_view name)
{
    return name.starts_with('.') || std::ranges::find(skipped_dir_names, name) != skipped_dir_names.end();
}

}
