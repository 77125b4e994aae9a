#include "analysis/analyze.h"

#include "analysis/git_query.h"
#include "analysis/languages.h"
#include "analysis/scaffold.h"
#include "analysis/text_rules.h"
#include "json/writer.h"
#include "orchestration/test_detection.h"
#include "orchestration/unit_tests.h"
#include "platform/folder.h"
#include "platform/regular_files.h"
#include "base/unicode_text.h"
#include "tools/text.h"
#include "tools/toolchain_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <filesystem>

namespace ostley::analysis {

namespace {

    constexpr int deepest_walk = 4;
    constexpr std::size_t head_characters = 20'000;
    constexpr std::size_t summary_characters = 240;
    constexpr std::size_t layout_limit = 20;
    constexpr std::size_t docs_limit = 30;
    constexpr std::size_t test_commands_kept = 4;

    constexpr std::array skipped_folders = { ".git", "dist", "venv", "build", ".venv", "target", "vendor", ".bundle", "storage",
        "__pycache__", "node_modules" };
    constexpr std::array doc_extensions = { "md", "rst", "txt", "adoc", "markdown" };
    constexpr std::array plain_doc_stems = { "README", "NOTICE", "LICENSE", "LICENCE", "AUTHORS", "SECURITY", "CHANGELOG",
        "CONTRIBUTING", "CODE_OF_CONDUCT" };
    constexpr std::array spec_words = { "rfc", "spec", "design", "prd", "requirement", "proposal", "architecture" };
    constexpr std::array entry_point_candidates = { "src/main.rs", "main.py", "app.py", "src/main.py", "src/index.ts", "src/main.ts",
        "index.js", "src/main.tsx", "public/index.php", "bin/console", "config.ru", "bin/rails", "config/application.rb" };
    constexpr std::array readme_candidates = { "README.md", "README", "readme.md", "README.rst" };

    struct FrameworkRow {
        char const* source;
        char const* needle;
        char const* name;
    };
    constexpr std::array framework_rows = {
        FrameworkRow { "npm", "\"react\"", "React" },
        FrameworkRow { "npm", "\"vite\"", "Vite" },
        FrameworkRow { "npm", "\"next\"", "Next.js" },
        FrameworkRow { "npm", "\"@tauri-apps", "Tauri" },
        FrameworkRow { "python", "fastapi", "FastAPI" },
        FrameworkRow { "python", "django", "Django" },
        FrameworkRow { "python", "flask", "Flask" },
        FrameworkRow { "python", "pydantic", "Pydantic" },
        FrameworkRow { "php", "symfony/", "Symfony" },
        FrameworkRow { "php", "laravel/", "Laravel" },
        FrameworkRow { "ruby", "rails", "Rails" },
        FrameworkRow { "ruby", "sinatra", "Sinatra" },
        FrameworkRow { "ruby", "rspec", "RSpec" },
    };

    bool is_skipped_folder(std::string_view name)
    {
        return name.starts_with('.') || std::ranges::find(skipped_folders, name) != skipped_folders.end();
    }

    bool is_folder(std::string const& path)
    {
        return platform::is_folder(path);
    }

    bool exists(std::string_view folder, std::string_view name)
    {
        return platform::path_status(std::filesystem::path(folder) / name).has_value();
    }

    // The two walks: a folder's entries, its sub-folders walked to depth 4, links and skipped folders left out.
    template<typename OnFile>
    void walk(int folder, dev_t device, std::string const& prefix, int depth, OnFile const& on_file)
    {
        if (depth > deepest_walk)
            return;
        auto entries = platform::read_folder_entries(folder);
        if (!entries)
            return;
        for (auto const& entry : *entries) {
            auto name = tools::decode_utf8_lossy(entry.name);
            auto rel = prefix.empty() ? name : prefix + "/" + name;
            if (entry.kind == platform::EntryKind::Folder) {
                if (is_skipped_folder(name))
                    continue;
                if (auto sub = platform::enter_subfolder(folder, entry.name, device))
                    walk(sub->get(), device, rel, depth + 1, on_file);
                continue;
            }
            // A link is named, never followed: one to a folder is passed over like an unlisted folder.
            if (entry.kind == platform::EntryKind::Link) {
                auto target = platform::status_at(folder, entry.name, platform::Links::Follow);
                if (target && target->kind == platform::EntryKind::Folder)
                    continue;
            }
            on_file(name, rel);
        }
    }

    template<typename OnFile>
    void walk_root(std::string_view cwd, OnFile const& on_file)
    {
        if (auto root = platform::open_walk_root(std::string(cwd)))
            walk(root->folder.get(), root->device, "", 0, on_file);
    }

    std::optional<bool> doc_spec_flag(std::string_view name)
    {
        auto dot = name.rfind('.');
        if (dot == std::string_view::npos)
            return std::nullopt;
        auto extension = name.substr(dot + 1);
        if (std::ranges::find(doc_extensions, extension) == doc_extensions.end())
            return std::nullopt;
        std::string stem(name.substr(0, dot));
        for (auto& c : stem)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        if (std::ranges::find(plain_doc_stems, stem) != plain_doc_stems.end())
            return std::nullopt;
        auto lower = lower_ascii(name);
        return std::ranges::any_of(spec_words, [&](char const* word) { return lower.find(word) != std::string::npos; });
    }

    json::Value git_object(GitFacts const& facts)
    {
        json::Value git = json::Value::object();
        git.set("branch", facts.branch ? json::Value(*facts.branch) : json::Value());
        git.set("has_commits", facts.has_commits);
        git.set("is_git", facts.is_git);
        return git;
    }

    json::Value optional_text(std::optional<std::string> const& text)
    {
        return text ? json::Value(*text) : json::Value();
    }

    json::Value string_list(std::vector<std::string> const& items)
    {
        json::Value list = json::Value::array();
        for (auto const& item : items)
            list.push_back(item);
        return list;
    }

    std::vector<std::string> frameworks(std::string_view cwd)
    {
        std::map<std::string, std::string> sources {
            { "npm", lower_unicode(read_text_head(cwd, "package.json")) },
            { "python", lower_unicode(read_text_head(cwd, "pyproject.toml") + read_text_head(cwd, "requirements.txt")) },
            { "php", lower_unicode(read_text_head(cwd, "composer.json")) },
            { "ruby", lower_unicode(read_text_head(cwd, "Gemfile") + read_text_head(cwd, "Gemfile.lock")) },
        };
        std::vector<std::string> found;
        for (auto const& row : framework_rows)
            if (sources[row.source].find(row.needle) != std::string::npos && std::ranges::find(found, row.name) == found.end())
                found.emplace_back(row.name);
        return found;
    }

    json::Value layout_of(std::string_view cwd)
    {
        std::vector<std::string> names;
        if (auto root = platform::open_folder_path(std::string(cwd))) {
            if (auto entries = platform::read_folder_entries(root->get())) {
                for (auto const& entry : *entries) {
                    // A link to a folder counts here: the top level is only named, never walked.
                    bool folder = entry.kind == platform::EntryKind::Folder
                        || (entry.kind == platform::EntryKind::Link && is_folder((std::filesystem::path(cwd) / entry.name).string()));
                    auto name = tools::decode_utf8_lossy(entry.name);
                    if (folder && !is_skipped_folder(name))
                        names.push_back(std::move(name));
                }
            }
        }
        std::ranges::sort(names);
        if (names.size() > layout_limit)
            names.resize(layout_limit);
        json::Value layout = json::Value::array();
        for (auto const& name : names) {
            json::Value entry = json::Value::object();
            entry.set("name", name);
            layout.push_back(std::move(entry));
        }
        return layout;
    }

    bool is_markup_line(std::string_view line)
    {
        if (line.empty())
            return true;
        for (auto const* lead : { "#", "<", "![", "[![", "---", "===", "```" })
            if (line.starts_with(lead))
                return true;
        return false;
    }

}

std::string read_text_head(std::string_view folder, std::string_view name)
{
    auto path = std::filesystem::path(folder) / name;
    auto resolved = platform::real_path(path);
    if (!resolved)
        return {};
    auto bytes = platform::read_regular_file(*resolved);
    if (!bytes || !is_valid_utf8(*bytes))
        return {};
    return std::string(scalar_prefix(*bytes, head_characters));
}

GitFacts git_facts(std::string_view folder)
{
    GitFacts facts;
    if (git_query(folder, { "rev-parse", "--is-inside-work-tree" }) != "true")
        return facts;
    facts.is_git = true;
    facts.has_commits = git_query(folder, { "rev-parse", "HEAD" }).has_value();
    if (facts.has_commits && git_query(folder, { "rev-list", "--count", "HEAD" }) == "1")
        facts.only_initial_commit = git_query(folder, { "log", "-1", "--format=%s" }) == "chore: initialize project";
    facts.branch = git_query(folder, { "rev-parse", "--abbrev-ref", "HEAD" });
    facts.repo_root = git_query(folder, { "rev-parse", "--show-toplevel" });
    facts.remote = git_query(folder, { "remote", "get-url", "origin" });
    return facts;
}

std::string project_name_of(std::string_view folder)
{
    if (auto root = git_facts(folder).repo_root) {
        std::string_view text(*root);
        while (text.ends_with('/'))
            text.remove_suffix(1);
        auto name = last_component(text);
        if (!name.empty())
            return std::string(name);
    }
    auto name = tools::decode_utf8_lossy(std::filesystem::path(folder).lexically_normal().filename().string());
    if (name.empty() || name == ".")
        name = tools::decode_utf8_lossy(std::filesystem::path(folder).lexically_normal().parent_path().filename().string());
    return name.empty() ? "project" : name;
}

std::optional<std::string> readme_summary(std::string_view folder)
{
    std::string text;
    for (auto const* candidate : readme_candidates) {
        text = read_text_head(folder, candidate);
        if (!text.empty())
            break;
    }
    if (text.empty())
        return std::nullopt;
    std::string summary;
    bool started = false;
    for (auto raw : tools::split_lines(text)) {
        auto line = trim_white(raw);
        if (is_markup_line(line)) {
            if (started)
                break;
            continue;
        }
        started = true;
        if (!summary.empty())
            summary += ' ';
        summary += line;
        if (scalar_count(summary) > summary_characters - 1)
            break;
    }
    auto cut = trim_white(scalar_prefix(summary, summary_characters));
    if (cut.empty())
        return std::nullopt;
    return std::string(cut);
}

json::Value docs_entries(std::vector<DocItem> const& items, std::size_t limit)
{
    json::Value docs = json::Value::array();
    for (std::size_t i = 0; i < items.size() && i < limit; ++i) {
        json::Value entry = json::Value::object();
        entry.set("path", items[i].path);
        entry.set("spec", items[i].spec);
        docs.push_back(std::move(entry));
    }
    return docs;
}

Result<std::string> analyze_project_dir(std::string_view cwd)
{
    if (!is_folder(std::string(cwd)))
        return fail(fmt::format("not a directory: {}", cwd));

    std::map<std::string, std::uint64_t> counts;
    std::vector<DocItem> docs;
    walk_root(cwd, [&](std::string const& name, std::string const& rel) {
        if (auto language = language_of(name))
            ++counts[std::string(*language)];
        if (auto spec = doc_spec_flag(name))
            docs.push_back(DocItem { rel, *spec });
    });
    std::uint64_t source_files = 0;
    std::vector<std::pair<std::string, std::uint64_t>> languages(counts.begin(), counts.end());
    for (auto const& [name, files] : languages)
        source_files += files;
    std::ranges::stable_sort(languages, std::greater {}, [](auto const& entry) { return entry.second; });

    auto facts = git_facts(cwd);
    bool existing = source_files > 0 || (facts.has_commits && !facts.only_initial_commit);

    json::Value test_command;
    auto targets = orchestration::detect_project_tests(std::filesystem::path(cwd));
    if (!targets.empty()) {
        std::string joined;
        for (std::size_t i = 0; i < targets.size() && i < test_commands_kept; ++i)
            joined += (i ? "; " : "") + orchestration::subproject_label(std::filesystem::path(cwd), targets[i]);
        test_command = joined;
    }

    std::ranges::stable_sort(docs, [](DocItem const& a, DocItem const& b) {
        if (a.spec != b.spec)
            return a.spec;
        return a.path < b.path;
    });

    std::vector<std::string> entry_points;
    for (auto const* candidate : entry_point_candidates)
        if (exists(cwd, candidate))
            entry_points.emplace_back(candidate);

    json::Value language_list = json::Value::array();
    for (auto const& [name, files] : languages) {
        json::Value entry = json::Value::object();
        entry.set("files", files);
        entry.set("name", name);
        language_list.push_back(std::move(entry));
    }

    json::Value record = json::Value::object();
    record.set("cwd", std::string(cwd));
    record.set("docs", docs_entries(docs, docs_limit));
    record.set("entry_points", string_list(entry_points));
    record.set("frameworks", string_list(frameworks(cwd)));
    record.set("git", git_object(facts));
    record.set("has_nestrel_structure", has_spec_scaffold(cwd));
    record.set("kind", existing ? "existing" : "new");
    record.set("languages", std::move(language_list));
    record.set("layout", layout_of(cwd));
    auto stack = tools::read_project_stack(std::string(cwd));
    record.set("package_managers", string_list(stack ? stack->package_managers : std::vector<std::string> {}));
    record.set("project", project_name_of(cwd));
    record.set("remote", optional_text(facts.remote));
    record.set("repo_root", optional_text(facts.repo_root));
    record.set("source_files", source_files);
    record.set("summary", optional_text(readme_summary(cwd)));
    record.set("test_command", std::move(test_command));
    return json::write_compact(record);
}

}
