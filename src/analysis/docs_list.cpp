#include "analysis/docs_list.h"

#include "platform/folder.h"
#include "analysis/ask_fs.h"
#include "analysis/text_rules.h"
#include "platform/regex.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <set>

namespace ostley::analysis {

namespace {

    constexpr std::size_t folder_listing_cap = 500;
    constexpr std::uint64_t doc_read_cap = 16'384;
    constexpr std::size_t docs_list_limit = 500;

    constexpr std::array adr_folders = { "docs/ADRs", "docs/adr", "docs/adrs", "docs/decisions", "docs/architecture/decisions",
        "doc/adr", "doc/adrs", "adr", "adrs", "architecture/decisions" };
    constexpr std::array decision_logs = { "_project_specs/session/decisions.md", "DECISIONS.md", "docs/decisions.md" };
    constexpr std::array spec_folders = { "specs", "docs/specs", "_project_specs", "_project_specs/specs" };

    platform::Regex const& adr_number_pattern()
    {
        static platform::Regex const pattern(R"((?i)^(?:ADR[-_ ]?)?(\d{1,5})\D)");
        return pattern;
    }
    platform::Regex const& status_pattern()
    {
        static platform::Regex const pattern(R"((?im)^\s*\**status:?\**:?\s*\**\s*([A-Za-z][\w-]*))");
        return pattern;
    }
    platform::Regex const& status_heading_pattern()
    {
        static platform::Regex const pattern(R"((?im)^#+\s*status\s*\n+\s*\**([A-Za-z][\w-]*))");
        return pattern;
    }
    platform::Regex const& title_prefix_pattern()
    {
        static platform::Regex const pattern("(?i)^(ADR[-_ ]?\\d+|\\d+)\\s*[.:\u2014\u2013-]?\\s*");
        return pattern;
    }
    platform::Regex const& root_changelog_pattern()
    {
        static platform::Regex const pattern(R"((?i)^(changelog|changes|history)(\.md|\.markdown|\.txt)?$)");
        return pattern;
    }
    platform::Regex const& root_spec_pattern()
    {
        static platform::Regex const pattern(R"((?i)^specs?\.md$)");
        return pattern;
    }

    std::optional<std::string> group_text(platform::Regex const& pattern, std::string_view subject, std::size_t group)
    {
        auto groups = pattern.find_groups(subject);
        if (!groups || groups->size() <= group || !(*groups)[group])
            return std::nullopt;
        auto const& match = *(*groups)[group];
        return std::string(subject.substr(match.start, match.end - match.start));
    }

    std::vector<std::string> list_folder_files(FsGuard const& guard, std::string_view folder)
    {
        auto tree = project_tree_listing(guard, folder, folder_listing_cap);
        if (!tree)
            return {};
        return file_entry_paths(tree->entries);
    }

    std::string read_doc(FsGuard const& guard, std::string_view path)
    {
        auto view = project_file_view(guard, path, doc_read_cap);
        return view ? std::move(view->text) : std::string();
    }

    DocEntry plain_document(FsGuard const& guard, std::string_view kind, std::string const& path)
    {
        return DocEntry { std::string(kind), path, doc_title(read_doc(guard, path), path), std::nullopt, std::nullopt };
    }

    std::optional<DocEntry> adr_record(FsGuard const& guard, std::string const& path)
    {
        if (!has_markdown_ending(path))
            return std::nullopt;
        auto name = last_component(path);
        auto number = group_text(adr_number_pattern(), name, 1);
        if (!number)
            return std::nullopt;
        auto text = read_doc(guard, path);
        auto status = group_text(status_pattern(), text, 1);
        if (!status)
            status = group_text(status_heading_pattern(), text, 1);
        return DocEntry { "adr", path, doc_title(text, name), "ADR-" + *number, std::move(status) };
    }

}

std::string doc_title(std::string_view text, std::string_view fallback)
{
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.starts_with("# ")) {
            auto heading = trim_white(line.substr(2));
            auto rest = heading;
            if (auto prefix = title_prefix_pattern().find(heading))
                rest = trim_white(heading.substr(prefix->end));
            return std::string(rest.empty() ? heading : rest);
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return std::string(fallback);
}

std::uint32_t adr_number_key(DocEntry const& entry)
{
    if (!entry.id || entry.id->size() < 4)
        return 0;
    std::string_view digits = std::string_view(*entry.id).substr(4);
    std::uint32_t number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size())
        return 0;
    return number;
}

bool has_markdown_ending(std::string_view path)
{
    auto lower = lower_ascii(path);
    std::string_view text(lower);
    if (text.size() < 3)
        return false;
    return text.ends_with(".md") || text.ends_with(".markdown") || text.ends_with(".mdx");
}

void keep_markdown_paths(std::vector<std::string> const& paths, std::vector<std::string>& target)
{
    for (auto const& path : paths)
        if (has_markdown_ending(path))
            target.push_back(path);
}

std::vector<std::string> keep_changelog_markdown(std::vector<std::string> const& paths)
{
    std::vector<std::string> kept;
    for (auto const& path : paths)
        if (has_markdown_ending(path) && lower_ascii(path).find("readme") == std::string::npos)
            kept.push_back(path);
    return kept;
}

void adr_number_order(std::vector<DocEntry>& records)
{
    std::ranges::stable_sort(records, {}, adr_number_key);
}

Result<std::vector<DocEntry>> list_decision_docs(std::string_view root)
{
    auto guard = TRY(read_nestrelignore(root));

    std::vector<std::string> logs;
    for (auto const* path : decision_logs)
        if (project_file_view(guard, path, 1))
            logs.emplace_back(path);

    std::vector<DocEntry> adrs;
    std::set<std::string> seen_folders;
    for (auto const* folder : adr_folders) {
        auto resolved = platform::real_path(fmt::format("{}/{}", guard.root, folder));
        if (!resolved)
            continue;
        // A file system that ignores case shows one folder under several spellings: listed once.
        if (!seen_folders.insert(resolved->string()).second)
            continue;
        for (auto const& path : list_folder_files(guard, folder))
            if (auto record = adr_record(guard, path))
                adrs.push_back(std::move(*record));
    }
    adr_number_order(adrs);

    std::vector<DocEntry> result = std::move(adrs);
    auto root_files = list_folder_files(guard, "");
    for (auto const& path : root_files)
        if (root_changelog_pattern().matches_anywhere(path))
            result.push_back(plain_document(guard, "changelog", path));
    for (auto const& path : keep_changelog_markdown(list_folder_files(guard, "changelog.d")))
        result.push_back(plain_document(guard, "changelog", path));

    std::vector<std::string> specs;
    for (auto const& path : root_files)
        if (root_spec_pattern().matches_anywhere(path))
            specs.push_back(path);
    for (auto const* folder : spec_folders)
        keep_markdown_paths(list_folder_files(guard, folder), specs);
    for (auto const& path : specs)
        result.push_back(plain_document(guard, "spec", path));

    for (auto const& path : logs)
        result.push_back(plain_document(guard, "decisions", path));
    if (result.size() > docs_list_limit)
        result.resize(docs_list_limit);
    return result;
}

}
