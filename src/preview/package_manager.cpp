#include "preview/package_manager.h"

namespace ostley::preview {

std::string shell_quote(std::string_view word)
{
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::vector<std::string> single_arg(std::string_view program)
{
    // FIXME: the program's own name until the package-manager lookup of the previews lands; the shell
    // then finds it on its search path.
    return { std::string(program) };
}

std::optional<std::string> resolve_node_or_report(std::string_view program)
{
    auto words = single_arg(program);
    if (words.empty())
        return std::nullopt;
    std::string text;
    for (auto const& word : words) {
        if (!text.empty())
            text += ' ';
        text += word.find('/') == std::string::npos ? word : shell_quote(word);
    }
    return text;
}

}
