/*
 * Walks a project folder for manifests and configuration files and asks git how the result relates
 * to a commit. The walk applies the name rules and the guard's deny check before it opens
 * anything, then condenses manifests and records configuration files by path only. The snapshot
 * sorts that list, cuts it to a byte budget and adds the commit only when the working tree has no
 * changes. The head and changed paths since a given commit are a separate query that does not use
 * the walk.
 */
#include "analysis/manifest_scan.h"

#include "analysis/arch_manifest.h"
#include "analysis/git_query.h"
#include "analysis/text_rules.h"
#include "base/utf8.h"
#include "platform/folder_entries.h"
#include "tools/text.h"
#include "worktrees/git_runner.h"

#include <algorithm>
#include <array>

namespace ostley::analysis {

namespace {

    // The root is depth 0, so files with up to 12 folders above them are seen.
    constexpr int deepest_folder = 12;
    constexpr std::size_t snapshot_budget = 4'000'000;
    constexpr std::size_t changed_limit = 5000;

    constexpr std::array skipped_folders = { ".git", "dist", "venv", "build", ".venv", "target", "vendor", ".bundle", "storage",
        "__pycache__", ".mypy_cache", "node_modules", "tmp", "log" };
    constexpr std::array manifest_names = { "package.json", "package-lock.json", "composer.json", "composer.lock", "pyproject.toml",
        "poetry.lock", "uv.lock", "Gemfile", "Gemfile.lock", "tauri.conf.json" };
    constexpr std::array secret_extensions = { ".pem", ".key", ".p12", ".pfx", ".crt" };
    constexpr std::array secret_words = { "secret", "credential", "password", "token", "private" };
    constexpr std::array config_extensions = { "yml", "ini", "cfg", "yaml", "toml", "json", "conf" };
    constexpr std::array config_folders = { "settings", "configs", "config", ".github" };

    bool is_skipped_folder(std::string_view name)
    {
        if (std::ranges::find(skipped_folders, name) != skipped_folders.end())
            return true;
        // Dot folders are skipped even when not listed. `.github` is the exception because it is
        // one of the `config_folders`.
        return name.starts_with('.') && name != ".github";
    }

    // Works on the lower-cased base name and leaves out too much rather than too little:
    // ".env.local" and "ID.PEM" match, and so does "tokenizer.json", because it contains "token".
    bool looks_secret(std::string_view base_name)
    {
        auto lower = lower_unicode(base_name);
        std::string_view text(lower);
        if (text.starts_with(".env"))
            return true;
        if (auto dot = text.rfind('.'); dot != std::string_view::npos)
            if (std::ranges::find(secret_extensions, text.substr(dot)) != secret_extensions.end())
                return true;
        return std::ranges::any_of(secret_words, [&](char const* word) { return text.find(word) != std::string_view::npos; });
    }

    bool is_manifest_name(std::string_view name)
    {
        if (std::ranges::find(manifest_names, name) != manifest_names.end())
            return true;
        return name.size() >= 12 && name.starts_with("requirements") && name.ends_with(".txt");
    }

    // `folders` is the path from the root to the file. A root file needs only the extension;
    // deeper down, some folder on the way must be a configuration folder, so "app/config/x/db.yml"
    // counts and "src/app.json" does not.
    bool is_config_file(std::vector<std::string> const& folders, std::string_view name)
    {
        auto dot = name.rfind('.');
        if (dot == std::string_view::npos || std::ranges::find(config_extensions, name.substr(dot + 1)) == config_extensions.end())
            return false;
        if (folders.empty())
            return true;
        return std::ranges::any_of(folders, [](std::string const& folder) {
            return std::ranges::find(config_folders, folder) != config_folders.end();
        });
    }

    std::optional<std::string> read_manifest(int folder, std::string const& name)
    {
        auto file = platform::open_file_at(folder, name);
        if (!file)
            return std::nullopt;
        auto status = platform::status_of(file->get());
        if (!status || status->kind != platform::EntryKind::File || status->size > manifest_read_limit)
            return std::nullopt;
        // The extra byte reveals a file that grew beyond the limit after its size was checked.
        auto bytes = platform::read_up_to(file->get(), manifest_read_limit + 1);
        if (!bytes || bytes->size() > manifest_read_limit || !is_utf8(*bytes))
            return std::nullopt;
        return std::move(*bytes);
    }

    // `guard` is held by reference and must outlive the walker. `collected` is shared by the whole
    // recursion, so its size limits the walk as a whole, not one folder.
    struct ManifestWalker {
        FsGuard const& guard;
        dev_t device;
        std::vector<ScannedFile> collected;

        void visit(int folder, std::vector<std::string>& folders, int depth)
        {
            // A folder that cannot be read is passed over and the walk goes on with the rest.
            auto entries = platform::read_folder_entries(folder);
            if (!entries)
                return;
            // A fixed order makes the count limit keep the same files on each run over unchanged
            // content.
            std::ranges::sort(*entries, {}, &platform::FolderEntry::name);
            for (auto const& entry : *entries) {
                // The count stops every folder in turn as the walk climbs back up.
                if (depth > deepest_folder || collected.size() >= manifest_scan_limit)
                    return;
                // A link could lead out of the root or back into a folder already on the path.
                if (entry.kind == platform::EntryKind::Link)
                    continue;
                // The decoded name serves rules and reported paths; opening uses the raw
                // `entry.name`, since decoding may change a name that is not valid UTF-8. With
                // folders "apps" and "web", `rel` becomes "apps/web/package.json".
                auto name = tools::decode_utf8_lossy(entry.name);
                std::string rel;
                for (auto const& part : folders)
                    rel += part + "/";
                rel += name;
                if (entry.kind == platform::EntryKind::Folder) {
                    if (is_skipped_folder(name) || secret_deny_check(guard, rel, true))
                        continue;
                    auto sub = platform::enter_subfolder(folder, entry.name, device);
                    if (!sub)
                        continue;
                    // `folders` is one vector for all levels, so each push needs its pop, or later
                    // siblings would get wrong paths.
                    folders.push_back(name);
                    visit(sub->get(), folders, depth + 1);
                    folders.pop_back();
                    continue;
                }
                // Comes before both kinds of recording, so for a file such as
                // "config/credentials.yml" not even the path is reported.
                if (entry.kind != platform::EntryKind::File || looks_secret(name) || secret_deny_check(guard, rel, false))
                    continue;
                if (is_manifest_name(name)) {
                    auto text = read_manifest(folder, entry.name);
                    if (!text)
                        continue;
                    if (auto condensed = build_arch_manifest(name, *text))
                        collected.push_back(ScannedFile { std::move(rel), std::move(*condensed) });
                    // A manifest never falls through to the configuration rule, even when nothing
                    // could be condensed from it; "package.json" would otherwise match there by
                    // its extension.
                    continue;
                }
                // The empty text marks a file whose presence is recorded without its content being
                // read.
                if (is_config_file(folders, name))
                    collected.push_back(ScannedFile { std::move(rel), {} });
            }
        }
    };

}

std::vector<ScannedFile> scan_workspace_manifests(FsGuard const& guard)
{
    auto root = platform::open_walk_root(guard.root);
    if (!root)
        return {};
    ManifestWalker walker { guard, root->device, {} };
    std::vector<std::string> folders;
    walker.visit(root->folder.get(), folders, 0);
    // A member of a local object is not moved implicitly on return; without the move the list
    // would be copied.
    return std::move(walker.collected);
}

ManifestSnapshot manifest_snapshot(FsGuard const& guard)
{
    ManifestSnapshot snapshot;
    auto files = scan_workspace_manifests(guard);
    // The walk's order is not path order: it yields "config/a.json" before "config-x.json", but
    // "-" sorts before "/".
    std::ranges::sort(files, [](ScannedFile const& a, ScannedFile const& b) {
        return a.path != b.path ? a.path < b.path : a.text < b.text;
    });
    std::size_t used = 0;
    for (auto& file : files) {
        auto size = file.path.size() + file.text.size();
        // Stops at the first file that does not fit, without trying smaller ones after it, so the
        // snapshot is a prefix of the sorted list. A total of exactly 4,000,000 bytes still fits.
        if (used + size > snapshot_budget)
            break;
        used += size;
        snapshot.files.push_back(std::move(file));
    }
    // Any output, untracked files included, means the files read may differ from HEAD, so `head`
    // stays unset; it does so too when the query fails.
    auto status = git_query(guard.root, { "status", "--porcelain", "--untracked-files=normal" });
    if (status && status->empty())
        if (auto head = git_query(guard.root, { "rev-parse", "HEAD" }); head && is_commit_id(*head))
            snapshot.head = std::move(*head);
    return snapshot;
}

ArchHead git_head_and_changes(std::string_view folder, std::string_view since)
{
    ArchHead result;
    if (auto head = git_query(folder, { "rev-parse", "HEAD" }); head && is_commit_id(*head))
        result.head = std::move(*head);
    // `since` becomes a git argument, so it is checked first. Without a head or a valid `since`
    // the result carries no changed paths.
    if (!result.head || !is_commit_id(since))
        return result;
    // NUL-separated names: without -z git quotes a path that holds characters beyond ASCII.
    auto run = worktrees::run_git_process(folder, { "diff", "--name-only", "--no-renames", "-z", std::string(since), "--" });
    // The diff compares the commit with the working tree, so uncommitted edits to tracked files
    // count. Without rename detection a moved file appears under its old and its new path.
    if (!run || run->exit_code != 0)
        return result;
    std::vector<std::string> changed;
    std::string_view out(run->out);
    std::size_t start = 0;
    // "a\0b\0" gives "a" and "b": after the last NUL `start` equals the size, so no empty name
    // follows.
    while (start < out.size() && changed.size() < changed_limit) {
        auto end = out.find('\0', start);
        if (end == std::string_view::npos)
            end = out.size();
        changed.emplace_back(out.substr(start, end - start));
        start = end + 1;
    }
    result.changed = std::move(changed);
    return result;
}

}
