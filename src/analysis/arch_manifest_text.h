#pragma once

// The manifests that are not JSON documents, condensed in the style of their own formats: pip
// requirement files, pyproject.toml, the uv and poetry lock files, Gemfile and Gemfile.lock. Only
// package names and version constraints are kept.

#include <optional>
#include <string>
#include <string_view>

namespace ostley::analysis {

// "name" directly followed by its constraint without spaces, or nothing for a line without a name.
std::optional<std::string> normalize_requirement_line(std::string_view line);
std::string condense_requirements(std::string_view text);
// Nothing when the text is not valid TOML.
std::optional<std::string> condense_pyproject(std::string_view text);
std::optional<std::string> condense_lock_packages(std::string_view text);
std::string condense_gemfile(std::string_view text);
std::string condense_gemfile_lock(std::string_view text);

}
