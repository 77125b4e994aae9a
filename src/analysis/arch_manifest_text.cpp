/*
 * Condenses the manifests that are not JSON into small texts that imitate their source format.
 * TOML files are parsed into a toml::table and walked, while requirement files are split into
 * lines and the two Gemfile formats are scanned by regular expression. Requirement strings,
 * whether from a pip file or a pyproject array, share normalize_requirement_line, so the same
 * dependency reads the same from either source. Names taken from TOML tables must pass
 * is_package_name and are then quoted through json_quote.
 */
#include "analysis/arch_manifest_text.h"

#include "analysis/arch_manifest.h"
#include "analysis/text_rules.h"
#include "platform/regex.h"

#include <toml++/toml.h>

namespace ostley::analysis {

namespace {

    platform::Regex const& requirement_name_pattern()
    {
        // Anchored at the start, so a match begins at offset 0 and its end is the length of the
        // name, at most 201 characters. As in the two functions below, the static local compiles
        // the pattern once, on first use.
        static platform::Regex const pattern(R"(^[A-Za-z0-9][A-Za-z0-9._-]{0,200})");
        return pattern;
    }

    platform::Regex const& lock_spec_pattern()
    {
        // Exactly four spaces, then a name and a parenthesised version: `    rack (2.2.3)`
        // matches. The dependencies below a gem are indented by six, and the fifth space cannot
        // start a name, so they are passed over.
        static platform::Regex const pattern(R"((?m)^    ([\w.-]{1,200}) \(([^)]{1,100})\)$)");
        return pattern;
    }

    platform::Regex const& gem_pattern()
    {
        // Only blanks may precede `gem`, which keeps commented-out lines such as `# gem "x"` from
        // matching. Whatever follows the quoted name, constraints included, is not captured.
        static platform::Regex const pattern(R"((?m)^[ \t]*gem[ \t]+['"]([\w.-]{1,200})['"])");
        return pattern;
    }

    std::string_view trim_leading_white(std::string_view text)
    {
        auto trimmed = trim_white(text);
        // The subtraction below relies on trim_white returning a view into the same text: the
        // distance between the two data pointers is the count of leading bytes removed. An empty
        // result is handled first, since its pointer need not lie inside the text.
        if (trimmed.empty())
            return {};
        return text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
    }

    // A TOML document, or nothing for text that is not TOML (the parser's exceptions stay here).
    std::optional<toml::table> parse_toml(std::string_view text)
    {
        try {
            return toml::parse(text);
        } catch (toml::parse_error const&) {
            return std::nullopt;
        }
    }

    std::string requirement_list(toml::node const* value)
    {
        std::string list = "[";
        bool first = true;
        // A null node, or one that is not an array, falls through and yields `[]`.
        if (auto const* array = value ? value->as_array() : nullptr) {
            for (auto const& element : *array) {
                auto const* text = element.as_string();
                if (!text)
                    continue;
                auto normalised = normalize_requirement_line(text->get());
                if (!normalised)
                    continue;
                if (!first)
                    list += ", ";
                // Cleared only once an element is kept, so skipped elements leave no stray comma.
                first = false;
                list += json_quote(*normalised);
            }
        }
        list += ']';
        return list;
    }

    std::string string_or_empty(toml::node const* node)
    {
        auto const* text = node ? node->as_string() : nullptr;
        return text ? text->get() : std::string();
    }

}

// For `requests[security] >= 2.8 ; python_version < "3"  # tls`, the comment goes first, the name
// `requests` is split off, then the extras and the marker are dropped. That leaves `>= 2.8`, and
// the result is `requests>=2.8`.
std::optional<std::string> normalize_requirement_line(std::string_view line)
{
    if (auto hash = line.find('#'); hash != std::string_view::npos)
        line = line.substr(0, hash);
    line = trim_white(line);
    auto match = requirement_name_pattern().find(line);
    if (!match)
        return std::nullopt;
    std::string name(line.substr(0, match->end));
    auto rest = trim_leading_white(line.substr(match->end));
    if (rest.starts_with('[')) {
        if (auto close = rest.find(']'); close != std::string_view::npos)
            rest = trim_leading_white(rest.substr(close + 1));
    }
    if (auto marker = rest.find(';'); marker != std::string_view::npos)
        rest = rest.substr(0, marker);
    auto constraint = trim_white(rest);
    std::string version;
    // Text that does not open with a comparison operator, such as the `@` of a direct reference,
    // is dropped and the name stands alone. The same happens when clean_version_spec refuses the
    // constraint.
    if (!constraint.empty() && std::string_view("<>!=~").find(constraint.front()) != std::string_view::npos)
        version = clean_version_spec(constraint);
    std::erase(version, ' ');
    return name + version;
}

std::string condense_requirements(std::string_view text)
{
    std::string condensed;
    std::size_t start = 0;
    // `<=` lets the loop run once more after a final line feed, on an empty line that adds
    // nothing; substr accepts a start equal to the size.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!trim_leading_white(line).starts_with('-'))
            if (auto requirement = normalize_requirement_line(line))
                condensed += *requirement + "\n";
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return condensed;
}

std::optional<std::string> condense_pyproject(std::string_view text)
{
    auto document = parse_toml(text);
    if (!document)
        return std::nullopt;
    // Written even when there is no project table, so any valid TOML gives a non-empty text.
    std::string out = "[project]\n";
    if (auto const* project = document->get_as<toml::table>("project")) {
        if (auto const* name = project->get_as<std::string>("name"); name && is_package_name(name->get()))
            out += "name = " + json_quote(name->get()) + "\n";
        if (auto const* dependencies = project->get("dependencies"))
            out += "dependencies = " + requirement_list(dependencies) + "\n";
        if (auto const* optional = project->get_as<toml::table>("optional-dependencies")) {
            out += "[project.optional-dependencies]\n";
            // toml++ keeps table keys sorted, so reordering groups or dependencies in the file
            // does not change the output.
            for (auto const& [key, group] : *optional)
                if (is_package_name(key.str()))
                    out += json_quote(key.str()) + " = " + requirement_list(&group) + "\n";
        }
    }
    auto const* tool = document->get_as<toml::table>("tool");
    auto const* poetry = tool ? tool->get_as<toml::table>("poetry") : nullptr;
    if (auto const* dependencies = poetry ? poetry->get_as<toml::table>("dependencies") : nullptr) {
        out += "[tool.poetry.dependencies]\n";
        for (auto const& [key, value] : *dependencies) {
            if (!is_package_name(key.str()))
                continue;
            // A dependency given as a table, such as `{ version = "^1.0", extras = ["x"] }`, is
            // not a string and so counts as having no version. It is written as `*`, like a
            // refused constraint.
            auto version = clean_version_spec(string_or_empty(&value));
            out += json_quote(key.str()) + " = " + json_quote(version.empty() ? "*" : version) + "\n";
        }
    }
    return out;
}

std::optional<std::string> condense_lock_packages(std::string_view text)
{
    auto document = parse_toml(text);
    if (!document)
        return std::nullopt;
    std::string out;
    if (auto const* packages = document->get_as<toml::array>("package")) {
        for (auto const& element : *packages) {
            auto const* entry = element.as_table();
            auto const* name = entry ? entry->get_as<std::string>("name") : nullptr;
            // A null name also covers an element that is not a table, so `entry` can be
            // dereferenced below.
            if (!name || !is_package_name(name->get()))
                continue;
            auto version = clean_version_spec(string_or_empty(entry->get("version")));
            out += "[[package]]\nname = " + json_quote(name->get()) + "\nversion = " + json_quote(version) + "\n";
        }
    }
    return out;
}

std::string condense_gemfile(std::string_view text)
{
    std::string out;
    std::size_t from = 0;
    while (auto groups = gem_pattern().find_groups(text, from)) {
        auto const& whole = *(*groups)[0];
        // Dereferenced without a test because the group is a required part of the pattern. Making
        // it optional there would need a check here.
        auto const& name = *(*groups)[1];
        out += "gem \"" + std::string(text.substr(name.start, name.end - name.start)) + "\"\n";
        // Stepping past the match, or by one for an empty match, makes the search advance on each
        // turn and so end.
        from = whole.end > whole.start ? whole.end : whole.end + 1;
        if (from > text.size())
            break;
    }
    return out;
}

std::string condense_gemfile_lock(std::string_view text)
{
    std::string out = "GEM\n  specs:\n";
    std::size_t from = 0;
    while (auto groups = lock_spec_pattern().find_groups(text, from)) {
        auto const& whole = *(*groups)[0];
        auto name = text.substr((*groups)[1]->start, (*groups)[1]->end - (*groups)[1]->start);
        auto version = text.substr((*groups)[2]->start, (*groups)[2]->end - (*groups)[2]->start);
        // clean_version_spec serves only as a test here; the version is written as captured. The
        // pattern admits up to 100 characters but the test only 64 bytes, so longer versions lose
        // their line.
        if (!clean_version_spec(version).empty())
            out += "    " + std::string(name) + " (" + std::string(version) + ")\n";
        from = whole.end > whole.start ? whole.end : whole.end + 1;
        if (from > text.size())
            break;
    }
    return out;
}

}
