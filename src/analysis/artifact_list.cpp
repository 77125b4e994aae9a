/*
 * Builds the list of previewable files in a task's workspace. The touched paths are first resolved
 * to names relative to the canonical root and gathered in a set; ArtifactWalk then visits the
 * folders and removes from that set each name it meets. What is left are touched files the walk
 * did not reach, and these are added afterwards, so the walk must finish before the set is read.
 * The result is sorted with touched files first and only then cut to the limit.
 */
#include "analysis/artifact_list.h"

#include "analysis/artifact_rules.h"
#include "analysis/scaffold.h"
#include "analysis/text_rules.h"
#include "platform/crypto.h"
#include "platform/folder.h"
#include "tasks/live_tasks.h"
#include "tasks/task_ids.h"
#include "tools/text.h"
#include "worktrees/merge_records.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <set>

namespace ostley::analysis {

namespace {

    namespace fs = std::filesystem;

    // Counts files put on the list, not folder entries looked at.
    constexpr std::size_t walk_limit = 5000;
    // The workspace root is depth 0 and a folder found at depth 7 is not entered, so a file can
    // lie at most seven folders down.
    constexpr int deepest_folder = 7;
    constexpr std::uint64_t stock_size_limit = 65'536;

    constexpr std::array skipped_folders = { "out", "dist", "venv", "build", "target", "vendor", "htmlcov", "coverage", "__pycache__",
        "node_modules" };
    // Compared with an ASCII-lowered name, so entries must be lower case: `Cargo.lock` is matched
    // by `cargo.lock`. The stock names below need the same, while skipped folders are compared as
    // they are spelled.
    constexpr std::array lock_files = { "uv.lock", "bun.lock", "yarn.lock", "cargo.lock", "poetry.lock", "gemfile.lock", "composer.lock",
        "pnpm-lock.yaml", "package-lock.json" };
    constexpr std::array stock_file_names = { "file.svg", "next.svg", "vite.svg", "page.tsx", "globe.svg", "react.svg", "icons.svg",
        "readme.md", "agents.md", "claude.md", "vercel.svg", "window.svg", "layout.tsx", "favicon.svg", "globals.css", "tsconfig.json",
        "next.config.ts", "eslint.config.mjs", "postcss.config.mjs" };

    std::uint64_t modified_ms(fs::path const& path)
    {
        auto status = platform::path_status(path);
        // A negative time, before 1970, would wrap to a huge number in the unsigned cast and sort
        // as the newest file. It becomes 0 and sorts last, as does a file whose status cannot be
        // read.
        if (!status || status->modified_ns < 0)
            return 0;
        return static_cast<std::uint64_t>(status->modified_ns) / 1'000'000;
    }

    TaskArtifact make_task_artifact(fs::path const& path, std::string_view kind, bool authored)
    {
        auto text = tools::decode_utf8_lossy(path.string());
        // The `!authored` test comes first, so a file the task touched is never marked stock and
        // is not opened and hashed for it.
        return TaskArtifact { text, tools::decode_utf8_lossy(path.filename().string()), std::string(kind), modified_ms(path), authored,
            !authored && is_stock_file(text) };
    }

    bool is_regular(fs::path const& path)
    {
        return platform::is_file(path);
    }

    // The part of a resolved path below the root, or nothing when it is not below it.
    std::optional<std::string> below(fs::path const& root, fs::path const& path)
    {
        // This works on the text of the paths alone, which is why both must be resolved
        // beforehand. With root `/w/p`, `/w/p/src/a.ts` gives `src/a.ts`, while `/w/q/a.ts` gives
        // `../q/a.ts` and is refused. Only the first component is compared with `..`, so a file
        // named `..a` is still accepted.
        auto relative = path.lexically_relative(root);
        if (relative.empty() || relative == "." || *relative.begin() == "..")
            return std::nullopt;
        return relative.string();
    }

    // Turns touched paths into names relative to `root`, which must already be canonical because
    // `below` compares text. One instance serves a whole request, so the merge record of a
    // worktree is read once however many of its files were touched.
    struct Resolver {
        fs::path root;
        std::map<std::string, bool> merged; // per worktree folder: its task's copy was merged

        // A file the task wrote in its safe copy is found again at the same place in the project
        // once the copy was merged and removed.
        std::optional<fs::path> through_merged_copy(std::string_view touched)
        {
            constexpr std::string_view marker = ".nestrel/worktrees/";
            std::size_t at = 0;
            // The marker counts only at the start of a component, that is at offset 0 or after a
            // slash. `my.nestrel/worktrees/` is passed over and the search goes on behind it.
            while ((at = touched.find(marker, at)) != std::string_view::npos && at != 0 && touched[at - 1] != '/')
                at += marker.size();
            if (at == std::string_view::npos)
                return std::nullopt;
            auto after = touched.substr(at + marker.size());
            auto slash = after.find('/');
            // `after` has the form task id, slash, path in the copy. It is refused when the slash
            // is missing, the id is not valid or nothing follows the slash.
            if (slash == std::string_view::npos || !tasks::valid_task_id(after.substr(0, slash)) || slash + 1 == after.size())
                return std::nullopt;
            auto rest = fs::path(std::string(after.substr(slash + 1)));
            // A `..` could climb out of the project once the rest is joined to the root.
            if (std::ranges::any_of(rest, [](fs::path const& part) { return part == ".."; }))
                return std::nullopt;
            // Joining keeps an absolute touched path as it is and places a relative one under the
            // root, so both spellings give a full worktree path as the cache key.
            auto worktree = (root / std::string(touched.substr(0, at + marker.size() + slash))).string();
            auto known = merged.find(worktree);
            if (known == merged.end())
                known = merged.emplace(worktree, worktrees::read_merge_record(worktree).has_value()).first;
            // Without a merge record, a file at the same place in the project cannot be taken for
            // the task's work. The negative answer is cached as well.
            if (!known->second)
                return std::nullopt;
            auto candidate = platform::real_path(root / rest);
            if (!candidate)
                return std::nullopt;
            return *candidate;
        }

        std::optional<std::string> resolve_touched_path(std::string const& touched)
        {
            fs::path given(touched);
            auto resolved = platform::real_path(given.is_absolute() ? given : root / given);
            std::optional<fs::path> found;
            // The path as given wins while it still resolves; the project's copy is tried only
            // when it does not.
            if (resolved)
                found = *resolved;
            else
                found = through_merged_copy(touched);
            if (!found || !is_regular(*found))
                return std::nullopt;
            // Links were resolved above, so a link inside the workspace that points elsewhere is
            // refused here.
            return below(root, *found);
        }
    };

    // `authored` is a reference to the caller's set and is consumed by the walk, so the set must
    // outlive this object.
    struct ArtifactWalk {
        fs::path root;
        std::set<std::string>& authored;
        std::vector<TaskArtifact> found;

        // `device` is the workspace's file system: another one mounted inside it is not entered.
        void visit(int folder, dev_t device, fs::path const& path, std::string const& prefix, int depth)
        {
            auto entries = platform::read_folder_entries(folder);
            if (!entries)
                return;
            for (auto const& entry : *entries) {
                // Callers further up the recursion meet the same test at their next entry, so the
                // whole walk unwinds once 5000 files are found.
                if (found.size() > walk_limit - 1)
                    return;
                auto name = tools::decode_utf8_lossy(entry.name);
                auto rel = prefix + entry.name;
                if (entry.kind == platform::EntryKind::Folder) {
                    // A link to a folder is never entered: it could lead out of the workspace.
                    if (name.starts_with('.') || std::ranges::find(skipped_folders, name) != skipped_folders.end() || depth == deepest_folder)
                        continue;
                    auto sub = platform::enter_subfolder(folder, entry.name, device);
                    // A `pyvenv.cfg` marks a Python virtual environment, which is skipped whatever
                    // its folder is called.
                    if (!sub || platform::status_at(sub->get(), "pyvenv.cfg", platform::Links::Follow))
                        continue;
                    visit(sub->get(), device, path / entry.name, rel + "/", depth + 1);
                    continue;
                }
                if (entry.kind == platform::EntryKind::Link && !is_regular(path / entry.name))
                    continue;
                // Erased before the kind is checked, so the caller's later pass does not add the
                // file a second time. The key is built from the raw entry name, not the decoded
                // one, to match the names made by `below`.
                bool was_authored = authored.erase(rel) > 0;
                auto kind = artifact_preview_kind(name);
                if (kind == "other")
                    continue;
                // Lock files are left out unless the task touched them.
                if (!was_authored && std::ranges::find(lock_files, lower_ascii(name)) != lock_files.end())
                    continue;
                found.push_back(make_task_artifact(path / entry.name, kind, was_authored));
            }
        }
    };

}

bool is_stock_file(std::string_view path)
{
    // The name is the cheap test and comes first, so most files are never opened.
    auto name = lower_unicode(tools::decode_utf8_lossy(fs::path(std::string(path)).filename().string()));
    if (std::ranges::find(stock_file_names, name) == stock_file_names.end())
        return false;
    auto file = platform::open_folder_path(fs::path(std::string(path)).parent_path().string());
    if (!file)
        return false;
    auto opened = platform::open_file_at(file->get(), fs::path(std::string(path)).filename().string());
    if (!opened)
        return false;
    auto status = platform::status_of(opened->get());
    if (!status || status->kind != platform::EntryKind::File || status->size > stock_size_limit)
        return false;
    // One byte more than the limit is requested, so a file that grew after the size check is not
    // cut to its first 65,536 bytes and matched on those.
    auto bytes = platform::read_up_to(opened->get(), stock_size_limit + 1);
    if (!bytes)
        return false;
    auto digest = platform::sha256_hex(*bytes);
    // The templates this program writes itself (the project-spec scaffolding); the project
    // generators' own templates are not known here.
    for (auto const& template_file : scaffold_files())
        if (platform::sha256_hex(template_file.content) == digest)
            return true;
    return false;
}

std::vector<TaskArtifact> list_task_artifact_files(
    std::string_view workspace, std::vector<std::string> const& touched, std::vector<std::string> const& live_touched)
{
    auto root = fs::path(worktrees::find_merge_record(workspace));
    std::set<std::string> authored;
    // If the root cannot be resolved, no touched path is looked up and the set stays empty.
    if (auto canonical = platform::real_path(root)) {
        Resolver resolver { *canonical, {} };
        for (auto const* list : { &touched, &live_touched })
            for (auto const& path : *list)
                if (auto rel = resolver.resolve_touched_path(path))
                    authored.insert(std::move(*rel));
    }
    ArtifactWalk walk { root, authored, {} };
    if (auto start = platform::open_walk_root(root.string()))
        walk.visit(start->folder.get(), start->device, root, "", 0);
    // Touched files in hidden, skipped or too deep folders, or beyond the walk's limit, end up
    // here. They were already found to be regular files when they were resolved.
    for (auto const& rel : authored) {
        auto path = root / rel;
        auto kind = artifact_preview_kind(tools::decode_utf8_lossy(path.filename().string()));
        if (kind != "other")
            walk.found.push_back(make_task_artifact(path, kind, true));
    }
    auto list = std::move(walk.found);
    std::ranges::stable_sort(list, [](TaskArtifact const& a, TaskArtifact const& b) {
        if (a.authored != b.authored)
            return a.authored;
        return a.mtime_ms > b.mtime_ms;
    });
    // Cutting after the sort favours touched files: with 150 of them and 300 others, all 150 stay
    // and the 50 newest others fill the list.
    if (list.size() > artifact_list_limit)
        list.resize(artifact_list_limit);
    return list;
}

std::vector<TaskArtifact> list_task_artifacts_body(tasks::LiveTasks const& live_tasks, std::string const& cwd,
    std::optional<std::vector<std::string>> const& touched, std::optional<std::string> const& task_id)
{
    std::vector<std::string> live;
    // Without a task id, or without usage for it, the live list stays empty. A path in both lists
    // is harmless, since the resolved names meet in a set.
    if (task_id)
        if (auto usage = live_tasks.usage(*task_id))
            live = std::move(usage->touched);
    return list_task_artifact_files(cwd, touched.value_or(std::vector<std::string> {}), live);
}

}
