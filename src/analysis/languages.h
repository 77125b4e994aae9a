#pragma once

// The two language tables of the analysis: the indexer's six language words, matched on the end of a
// name, and the project analysis' nine language names, matched on the extension.

#include <optional>
#include <string_view>

namespace ostley::analysis {

// "python", "typescript", "tsx", "javascript", "php" or "ruby" by the ending of the name or path
// (case-sensitive); nothing for any other name.
std::optional<std::string_view> language_of_extension(std::string_view name);

// "Python", "TypeScript", "JavaScript", "Rust", "Go", "Ruby", "PHP", "Java" or "Swift" by the text
// after the last "." of the file name (the whole name when it has none), compared exactly.
std::optional<std::string_view> language_of(std::string_view file_name);

}
