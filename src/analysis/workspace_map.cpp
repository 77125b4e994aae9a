#include "analysis/workspace_map.h"

#include "analysis/analyze.h"
#include "analysis/git_query.h"
#include "analysis/manifest_names.h"
#include "analysis/project_tree.h"
#include "analysis/text_rules.h"
#include "json/record.h"
#include "platform/folder.h"
#include "tools/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <filesystem>

namespace ostley::analysis {

namespace {

    constexpr int deepest_search = 3;
    constexpr std::size_t languages_kept = 6;
    constexpr std::size_t scan_threads = 8;

    struct RepoSearch {
        dev_t device;
        std::vector<std::string> found;

        void visit(int folder, std::string const& path, int depth)
        {
            if (found.size() >= workspace_repo_limit)
                return;
            if (platform::status_at(folder, ".git", platform::Links::Follow))
                found.push_back(path);
            if (depth == deepest_search)
                return;
            auto entries = platform::read_folder_entries(folder);
            if (!entries)
                return;
            std::vector<std::string> names;
            for (auto const& entry : *entries)
                if (entry.kind == platform::EntryKind::Folder && !is_skipped_dir_name(entry.name))
                    names.push_back(entry.name);
            std::ranges::sort(names);
            for (auto const& name : names)
                if (auto sub = platform::enter_subfolder(folder, name, device))
                    visit(sub->get(), path + "/" + name, depth + 1);
        }
    };

    using Reader = ManifestNames (*)(std::string_view);
    struct ManifestRow {
        char const* name;
        Reader read;
    };
    constexpr std::array manifest_rows = {
        ManifestRow { "package.json", &read_package_json },
        ManifestRow { "pyproject.toml", &read_pyproject },
        ManifestRow { "Gemfile", &read_gemfile },
        ManifestRow { "composer.json", &read_composer_json },
    };

    std::optional<FileStampKey> stamp_of(std::string const& path)
    {
        auto status = platform::path_status(path, platform::Links::NoFollow);
        if (!status)
            return std::nullopt;
        return FileStampKey { status->inode, status->size, status->modified_ns };
    }

    // What a repository's branch and last commit depend on: HEAD, its reflog, the packed refs and
    // the ref HEAD names. Nothing for a `.git` that is not a folder (a worktree or a submodule),
    // whose facts are asked of git every time.
    std::optional<std::vector<std::optional<FileStampKey>>> git_stamp(std::string const& repository)
    {
        auto git = repository + "/.git";
        auto status = platform::path_status(git, platform::Links::NoFollow);
        if (!status || status->kind != platform::EntryKind::Folder)
            return std::nullopt;
        std::vector<std::optional<FileStampKey>> stamp { stamp_of(git + "/HEAD"), stamp_of(git + "/logs/HEAD"), stamp_of(git + "/packed-refs") };
        auto head = read_text_file_in(git, "HEAD", 4096).value_or("");
        if (head.starts_with("ref: ")) {
            auto ref = std::string(trim_white(std::string_view(head).substr(5)));
            if (ref.find("..") != std::string::npos)
                return std::nullopt;
            stamp.push_back(stamp_of(git + "/" + ref));
        }
        return stamp;
    }

    void read_git_facts(std::string const& repository, RepoSummary& summary, RepoCache* cache)
    {
        auto stamp = cache ? git_stamp(repository) : std::nullopt;
        if (stamp && cache->git_known && cache->git_stamp == *stamp) {
            summary.branch = cache->branch;
            if (cache->last_commit)
                summary.last_commit = DocStamp { cache->last_commit->first, cache->last_commit->second };
            return;
        }
        summary.branch = git_line(repository, { "rev-parse", "--abbrev-ref", "HEAD" });
        summary.last_commit = last_commit_facts(repository);
        if (!stamp)
            return;
        cache->git_stamp = std::move(*stamp);
        cache->branch = summary.branch;
        cache->last_commit.reset();
        if (summary.last_commit)
            cache->last_commit = std::pair { summary.last_commit->date, summary.last_commit->author };
        cache->git_known = true;
    }

    std::vector<std::string> gemspecs_in(std::string const& repository)
    {
        std::vector<std::string> names;
        auto folder = platform::open_folder_path(repository);
        if (!folder)
            return names;
        auto entries = platform::read_folder_entries(folder->get());
        if (!entries)
            return names;
        for (auto const& entry : *entries)
            if (entry.kind == platform::EntryKind::File && is_gemspec(entry.name))
                if (auto text = read_manifest_text(repository, entry.name))
                    merge_names(names, gemspec_names(*text));
        return names;
    }

}

std::vector<std::string> find_repositories(std::string const& root)
{
    auto start = platform::open_walk_root(root);
    if (!start)
        return {};
    RepoSearch search { start->device, {} };
    search.visit(start->folder.get(), root, 0);
    return std::move(search.found);
}

std::pair<RepoSummary, RepoFacts> scan_project_files(std::string const& root, std::string const& repository, RepoCache* cache)
{
    RepoSummary summary;
    // The root itself comes out as "."; a repository not below the root keeps its whole path.
    auto relative = std::filesystem::path(repository).lexically_relative(root);
    summary.id = tools::decode_utf8_lossy(relative.empty() || relative.string().starts_with("..") ? repository : relative.string());
    auto name = std::filesystem::path(repository).filename().string();
    summary.name = name.empty() ? "workspace" : tools::decode_utf8_lossy(name);
    summary.path = tools::decode_utf8_lossy(repository);

    std::vector<std::string> own;
    std::vector<std::string> deps;
    for (auto const& row : manifest_rows) {
        if (auto text = read_manifest_text(repository, row.name)) {
            auto names = row.read(*text);
            merge_names(own, names.own);
            merge_names(deps, names.deps);
        }
    }
    merge_names(own, gemspecs_in(repository));

    auto counts = tally_repo_files(repository, cache ? &cache->lines : nullptr);
    for (auto const& [language, files] : counts.languages)
        summary.languages.push_back(LanguageCount { language, files });
    std::ranges::stable_sort(summary.languages, std::greater {}, &LanguageCount::files);
    if (summary.languages.size() > languages_kept)
        summary.languages.resize(languages_kept);
    summary.files = counts.files;
    summary.loc = counts.lines;
    read_git_facts(repository, summary, cache);
    summary.summary = readme_summary(repository);
    summary.packages = own;

    RepoFacts facts { summary.id, summary.name, repository, std::move(own), std::move(deps), compose_services_of_files(repository),
        env_urls_of_files(repository) };
    return { std::move(summary), std::move(facts) };
}

Result<std::string> build_workspace_map(std::string_view cwd, WorkspaceScanCache* cache)
{
    auto resolved = platform::real_path(std::string(cwd));
    if (!resolved)
        return fail(fmt::format("{}: {}", cwd, resolved.error().text));
    std::string root = resolved->string();
    if (!platform::is_folder(root))
        return fail(fmt::format("{} is not a folder", root));

    WorkspaceMap map;
    map.root = tools::decode_utf8_lossy(root);
    auto found = find_repositories(root);
    std::vector<std::pair<RepoSummary, RepoFacts>> scanned(found.size());
    // Each repository's scan is its own: they run side by side, a few at a time, and keep the found order.
    std::atomic<std::size_t> next { 0 };
    auto scan = [&] {
        for (auto i = next++; i < found.size(); i = next++) {
            auto entry = cache ? cache->repository(found[i]) : nullptr;
            std::unique_lock<std::mutex> hold;
            if (entry)
                hold = std::unique_lock(entry->mutex);
            scanned[i] = scan_project_files(root, found[i], entry.get());
        }
    };
    {
        std::vector<std::jthread> workers;
        auto count = std::min<std::size_t>({ found.size(), scan_threads, std::max(1u, std::thread::hardware_concurrency()) });
        for (std::size_t i = 1; i < count; ++i)
            workers.emplace_back(scan);
        scan();
    }
    std::vector<RepoFacts> facts;
    for (auto& [summary, fact] : scanned) {
        map.repos.push_back(std::move(summary));
        facts.push_back(std::move(fact));
    }
    std::ranges::sort(map.repos, {}, &RepoSummary::id);
    map.links = inspect_repo_setup(facts);
    return json::to_compact(map);
}

}
