/*
 * Maps a file name to a language word by walking a fixed table from the top and returning the
 * first row that matches. One table is compared with the end of the name, dot included, the other
 * with the bare text after the last dot, so a key moved between them would stop matching. They
 * also differ in words and coverage: "a.tsx" is "tsx" by the first and "TypeScript" by the second,
 * while "a.mts" is known to the first alone.
 */
#include "analysis/languages.h"

#include <array>
#include <utility>

namespace ostley::analysis {

namespace {

    using Row = std::pair<std::string_view, std::string_view>;

    constexpr std::array index_endings = {
        Row { ".py", "python" },
        Row { ".ts", "typescript" },
        Row { ".mts", "typescript" },
        Row { ".cts", "typescript" },
        Row { ".tsx", "tsx" },
        Row { ".js", "javascript" },
        Row { ".jsx", "javascript" },
        Row { ".mjs", "javascript" },
        Row { ".cjs", "javascript" },
        Row { ".php", "php" },
        Row { ".phtml", "php" },
        Row { ".rb", "ruby" },
        Row { ".rake", "ruby" },
        Row { ".gemspec", "ruby" },
    };

    constexpr std::array analysis_extensions = {
        Row { "py", "Python" },
        Row { "ts", "TypeScript" },
        Row { "tsx", "TypeScript" },
        Row { "js", "JavaScript" },
        Row { "jsx", "JavaScript" },
        Row { "mjs", "JavaScript" },
        Row { "rs", "Rust" },
        Row { "go", "Go" },
        Row { "rb", "Ruby" },
        Row { "rake", "Ruby" },
        Row { "gemspec", "Ruby" },
        Row { "php", "PHP" },
        Row { "phtml", "PHP" },
        Row { "java", "Java" },
        Row { "swift", "Swift" },
    };

}

std::optional<std::string_view> language_of_extension(std::string_view name)
{
    // The shortest endings, such as ".py", have three bytes, so a shorter name cannot match.
    if (name.size() < 3)
        return std::nullopt;
    for (auto const& [ending, word] : index_endings)
        if (name.ends_with(ending))
            return word;
    return std::nullopt;
}

std::optional<std::string_view> language_of(std::string_view file_name)
{
    auto dot = file_name.rfind('.');
    // Without a dot the whole name is the key, so a file called just "go" counts as Go.
    auto extension = dot == std::string_view::npos ? file_name : file_name.substr(dot + 1);
    for (auto const& [key, language] : analysis_extensions)
        if (extension == key)
            return language;
    return std::nullopt;
}

}
