#pragma once

// The package names a repository publishes and depends on, read from the manifests of four
// ecosystems (package.json, pyproject.toml, Gemfile and gemspec files, composer.json) and brought to
// one normalised form, so that names written in different styles compare equal.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::analysis {

struct ManifestNames {
    std::vector<std::string> own; // names the manifest declares for its own package
    std::vector<std::string> deps; // names of the packages it depends on
};

// Trimmed, Unicode lower case, every "_" as "-".
std::string normalize_package_name(std::string_view name);

// The text of `name` in the folder when it is a regular file there (reached without following a
// link) of at most `limit` bytes, in valid UTF-8; nothing otherwise.
std::optional<std::string> read_text_file_in(std::string_view folder, std::string_view name, std::uint64_t limit);
// A manifest's first 200,000 characters (manifests over 2,000,000 bytes are not read).
std::optional<std::string> read_manifest_text(std::string_view folder, std::string_view name);

// The contents of every quoted part of a line, in order; an unclosed quote ends the scan.
std::vector<std::string> quoted_strings(std::string_view line);
// Appends each name that is not empty and not already there.
void merge_names(std::vector<std::string>& into, std::vector<std::string> const& from);

ManifestNames read_json_manifest(std::string_view text, std::vector<std::string_view> const& sections);
ManifestNames read_package_json(std::string_view text);
ManifestNames read_composer_json(std::string_view text);
ManifestNames read_pyproject(std::string_view text);
ManifestNames read_gemfile(std::string_view text);
// The normalised names of a gem specification's ".name =" lines.
std::vector<std::string> gemspec_names(std::string_view text);
bool is_gemspec(std::string_view file_name);

// The text up to the first space or one of !(;<=>[~, normalised; may be empty.
std::string requirement_name(std::string_view requirement);
std::vector<std::string> requirement_names(std::vector<std::string> const& requirements);

}
