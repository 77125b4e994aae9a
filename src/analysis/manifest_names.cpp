/*
 * Reads package manifests into lists of own names and dependency names. File access comes first
 * and yields text or nothing; the readers then work on text alone, JSON through the parser and the
 * other formats line by line with simple quote matching. The readers pass what they find through
 * the same normalisation, so "My_Pkg" in one manifest equals "my-pkg" in another. They may return
 * duplicates or empty names, which `merge_names` drops when lists are joined.
 */
#include "analysis/manifest_names.h"

#include "analysis/text_rules.h"
#include "base/unicode_text.h"
#include "base/utf8.h"
#include "json/reader.h"
#include "platform/folder_entries.h"

#include <algorithm>

namespace ostley::analysis {

namespace {

    // The byte limit rejects a whole file, the character limit only cuts its text. 200,000
    // characters take at most 800,000 bytes in UTF-8, so a file can pass the first and still be
    // cut by the second.
    constexpr std::size_t manifest_characters = 200'000;
    constexpr std::uint64_t manifest_bytes = 2'000'000;

    // The views point into `text`, which must outlive them. A final newline yields one more, empty
    // line: "a\n" gives "a" and "".
    std::vector<std::string_view> lines_of(std::string_view text)
    {
        std::vector<std::string_view> lines;
        std::size_t start = 0;
        while (start <= text.size()) {
            auto end = text.find('\n', start);
            lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
            if (end == std::string_view::npos)
                break;
            start = end + 1;
        }
        return lines;
    }

    std::optional<std::string> first_quoted(std::string_view line)
    {
        auto strings = quoted_strings(line);
        if (strings.empty())
            return std::nullopt;
        return std::move(strings.front());
    }

}

// " Some_Lib " becomes "some-lib"; dots and slashes stay as they are.
std::string normalize_package_name(std::string_view name)
{
    auto lowered = lower_unicode(trim_white(name));
    std::ranges::replace(lowered, '_', '-');
    return lowered;
}

std::optional<std::string> read_text_file_in(std::string_view folder, std::string_view name, std::uint64_t limit)
{
    auto opened = platform::open_folder_path(std::string(folder));
    if (!opened)
        return std::nullopt;
    auto file = platform::open_file_at(opened->get(), std::string(name));
    if (!file)
        return std::nullopt;
    // Kind and size are taken from the opened file, not from its path, so they describe the same
    // file that is read below even if the name is replaced meanwhile.
    auto status = platform::status_of(file->get());
    if (!status || status->kind != platform::EntryKind::File || status->size > limit)
        return std::nullopt;
    // Asks for one byte more than allowed: a file that grew after the size check then shows up as
    // too long instead of being cut unnoticed.
    auto bytes = platform::read_up_to(file->get(), limit + 1);
    if (!bytes || bytes->size() > limit || !is_utf8(*bytes))
        return std::nullopt;
    return std::move(*bytes);
}

std::optional<std::string> read_manifest_text(std::string_view folder, std::string_view name)
{
    auto text = read_text_file_in(folder, name, manifest_bytes);
    if (!text)
        return std::nullopt;
    return std::string(scalar_prefix(*text, manifest_characters));
}

std::vector<std::string> quoted_strings(std::string_view line)
{
    std::vector<std::string> strings;
    std::size_t at = 0;
    while (true) {
        auto open = line.find_first_of("\"'", at);
        if (open == std::string_view::npos)
            break;
        // The closing quote must be the same character as the opening one, so "it's" in double
        // quotes stays one string.
        auto close = line.find(line[open], open + 1);
        if (close == std::string_view::npos)
            break;
        strings.emplace_back(line.substr(open + 1, close - open - 1));
        at = close + 1;
    }
    return strings;
}

// Keeps the order of first appearance. Each name is compared with the growing `into`, so
// duplicates inside `from` are dropped too.
void merge_names(std::vector<std::string>& into, std::vector<std::string> const& from)
{
    for (auto const& name : from)
        if (!name.empty() && std::ranges::find(into, name) == into.end())
            into.push_back(name);
}

// Text that does not parse, or whose top level is no object, gives empty lists. In each section
// the member keys are the package names; the version values are ignored, and a section that is
// missing or no object is passed over.
ManifestNames read_json_manifest(std::string_view text, std::vector<std::string_view> const& sections)
{
    ManifestNames names;
    auto document = json::parse(text);
    if (!document || !document->is_object())
        return names;
    if (auto const* name = document->find("name"); name && name->is_string())
        names.own.push_back(normalize_package_name(name->as_string()));
    for (auto section : sections)
        if (auto const* found = document->find(section); found && found->is_object())
            for (auto const& member : found->as_object())
                names.deps.push_back(normalize_package_name(member.key));
    return names;
}

ManifestNames read_package_json(std::string_view text)
{
    return read_json_manifest(text, { "dependencies", "devDependencies", "peerDependencies", "optionalDependencies" });
}

ManifestNames read_composer_json(std::string_view text)
{
    // The filter below sees normalised names and compares "php" as a whole: "ext-json" goes,
    // "php-di/php-di" stays.
    auto names = read_json_manifest(text, { "require", "require-dev" });
    // Platform requirements are no packages another repository could publish.
    std::erase_if(names.deps, [](std::string const& name) { return name == "php" || name.starts_with("ext-"); });
    return names;
}

ManifestNames read_gemfile(std::string_view text)
{
    ManifestNames names;
    for (auto raw : lines_of(text)) {
        auto line = trim_white(raw);
        // Trimming first lets entries indented inside a group block count. From `gem "rails", "~>
        // 7.0"` only the first quoted part, "rails", is taken.
        if (line.size() > 3 && line.starts_with("gem "))
            if (auto name = first_quoted(line))
                names.deps.push_back(normalize_package_name(*name));
    }
    return names;
}

std::vector<std::string> gemspec_names(std::string_view text)
{
    std::vector<std::string> names;
    for (auto raw : lines_of(text)) {
        auto line = trim_white(raw);
        // The variable before ".name" does not matter: `spec.name = "my_gem"` and `s.name =
        // "my_gem"` both give "my-gem".
        if (line.find(".name") != std::string_view::npos && line.find('=') != std::string_view::npos)
            if (auto name = first_quoted(line))
                names.push_back(normalize_package_name(*name));
    }
    return names;
}

bool is_gemspec(std::string_view file_name)
{
    return file_name.size() >= 8 && file_name.ends_with(".gemspec");
}

std::string requirement_name(std::string_view requirement)
{
    // "Requests[socks]>=2.0" is cut at "[" and gives "requests". With no such character `cut` is
    // npos and the whole text is the name.
    auto cut = requirement.find_first_of(" !(;<=>[~");
    return normalize_package_name(requirement.substr(0, cut));
}

std::vector<std::string> requirement_names(std::vector<std::string> const& requirements)
{
    std::vector<std::string> names;
    for (auto const& requirement : requirements)
        names.push_back(requirement_name(requirement));
    return names;
}

// A line scanner with two pieces of state: the current section and whether a dependency array is
// still open. With `dependencies = [` the array stays open, a following `"requests>=2",` adds
// "requests", and a line `]` closes it.
ManifestNames read_pyproject(std::string_view text)
{
    ManifestNames names;
    std::string section;
    bool in_array = false;
    auto take_array = [&](std::string_view content) {
        for (auto const& item : quoted_strings(content))
            names.deps.push_back(requirement_name(item));
        // Trailing commas are removed before looking for the closing bracket, so `],` ends the
        // array as well. An extra such as `"foo[bar]",` does not, since a quote follows its
        // bracket.
        auto rest = trim_white_end(content);
        while (rest.ends_with(','))
            rest.remove_suffix(1);
        in_array = !rest.ends_with(']');
    };
    for (auto raw : lines_of(text)) {
        auto line = trim_white(raw);
        // Inside an open array a leading "[" is content, not a section header.
        if (!line.empty() && line.front() == '[' && !in_array) {
            // Strips single and double brackets alike: "[project]" gives "project", "[[tool.x]]"
            // gives "tool.x", and "[]" an empty section.
            auto start = line.find_first_not_of("[]");
            auto end = line.find_last_not_of("[]");
            section = start == std::string_view::npos ? std::string() : std::string(line.substr(start, end - start + 1));
            continue;
        }
        auto equals = line.find('=');
        auto key = trim_white(line.substr(0, equals));
        if (in_array) {
            take_array(line);
            continue;
        }
        if (section == "project") {
            if (key == "name") {
                if (auto name = first_quoted(line))
                    names.own.push_back(normalize_package_name(*name));
            } else if (key == "dependencies" && equals != std::string_view::npos) {
                take_array(line.substr(equals + 1));
            }
        } else if (section == "tool.poetry") {
            if (key == "name")
                if (auto name = first_quoted(line))
                    names.own.push_back(normalize_package_name(*name));
        } else if (section.starts_with("tool.poetry") && section.size() > 11 && section.ends_with("dependencies")) {
            if (equals != std::string_view::npos && !key.empty() && key != "python")
                names.deps.push_back(normalize_package_name(key));
        }
    }
    return names;
}

}
