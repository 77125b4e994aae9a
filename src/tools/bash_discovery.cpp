/*
 * Finds the bash a check runs with, and works out from the top of a script which interpreter it
 * asks for. A caller tests its word with is_relative_script, fetches the line with read_first_line
 * and passes it to shebang_command, which answers nothing when the line names no usable program.
 * No state is kept between calls. find_bash sees the system through the probes it is given, while
 * read_first_line opens the file itself.
 */
#include "tools/bash_discovery.h"

#include "platform/folder.h"
#include "tools/search_path.h"
#include "tools/text.h"


namespace ostley::tools {

namespace {

    constexpr std::string_view bash_missing_text = "no bash found for this check. Install bash, or set NESTREL_SHELL "
                                                   "to the full path of bash, then restart Ostley.";

    // A fixed ASCII set that ignores the locale and, unlike std::isspace, accepts negative char
    // values such as UTF-8 bytes.
    bool is_space(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }

    std::string_view trim(std::string_view text)
    {
        while (!text.empty() && is_space(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && is_space(text.back()))
            text.remove_suffix(1);
        return text;
    }

    std::vector<std::string_view> split_whitespace(std::string_view text)
    {
        std::vector<std::string_view> words;
        size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && is_space(text[i]))
                ++i;
            size_t start = i;
            while (i < text.size() && !is_space(text[i]))
                ++i;
            if (i > start)
                words.push_back(text.substr(start, i - start));
        }
        return words;
    }

    // Trailing slashes go first, so "tools/run.sh/" gives "run.sh"; a word of slashes alone gives
    // an empty view.
    std::string_view last_component(std::string_view word)
    {
        while (!word.empty() && word.back() == '/')
            word.remove_suffix(1);
        auto at = word.rfind('/');
        return at == std::string_view::npos ? word : word.substr(at + 1);
    }

}

Result<BashLocation> find_bash(std::string_view search_path, EnvLookup const& env_var, FileTest const& is_executable)
{
    std::optional<std::string> bash;
    // An override that is set but fails the test is passed over without an error, and the search
    // goes on.
    for (auto name : { "NESTREL_SHELL", "CLAUDE_CODE_GIT_BASH_PATH" }) {
        if (auto value = env_var(name); value && is_executable(*value)) {
            bash = std::move(value);
            break;
        }
    }
    if (!bash)
        bash = find_program_on_path("bash", search_path, is_executable);
    if (!bash)
        return fail(std::string(bash_missing_text));
    return BashLocation { std::move(*bash), std::string(search_path) };
}

std::optional<std::string> read_first_line(std::string_view folder, std::string_view name)
{
    std::string path = std::string(folder);
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += name;
    auto file = platform::open_path(path);
    if (!file)
        return std::nullopt;
    // A first line longer than this comes back cut short. The cut can split a UTF-8 character,
    // which the lossy decoding below tolerates. An unreadable or empty file gives nothing, but a
    // file that starts with a newline gives an empty string.
    auto head = platform::read_up_to(file->get(), 256);
    if (!head || head->empty())
        return std::nullopt;
    auto text = decode_utf8_lossy(*head);
    auto newline = text.find('\n');
    if (newline == std::string::npos)
        return text;
    text.resize(newline);
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    return text;
}

bool has_extension(std::string_view word)
{
    auto component = last_component(word);
    // The last dot of ".." is at index 1, so without this test it would count as having an
    // extension.
    if (component == "..")
        return false;
    auto dot = component.rfind('.');
    return dot != std::string_view::npos && dot > 0;
}

bool is_relative_script(std::string_view word)
{
    // An empty word leaves at the first condition, before front() would be undefined on it.
    if (word.find('/') == std::string_view::npos || word.front() == '/')
        return false;
    return !has_extension(word);
}

std::string program_base_name(std::string_view word)
{
    auto at = word.rfind('/');
    return std::string(at == std::string_view::npos ? word : word.substr(at + 1));
}

std::optional<std::vector<std::string>> shebang_command(std::string_view line)
{
    line = trim(line);
    if (!line.starts_with("#!"))
        return std::nullopt;
    auto words = split_whitespace(line.substr(2));
    if (words.empty())
        return std::nullopt;
    size_t named_by = 0;
    auto program = program_base_name(words[0]);
    if (program == "env") {
        size_t i = 1;
        // For "#!/usr/bin/env -S MODE=1 python3 -u" this stops at index 3, and the result is
        // "python3", "-u".
        while (i < words.size() && (words[i].starts_with("-") || words[i].find('=') != std::string_view::npos))
            ++i;
        if (i == words.size())
            return std::nullopt;
        named_by = i;
        program = program_base_name(words[i]);
    }
    if (program.empty() || has_extension(program))
        return std::nullopt;
    // Only the base name is kept, so "#!/bin/bash -e" gives "bash", "-e" and the caller can look
    // bash up again.
    std::vector<std::string> command { std::move(program) };
    for (size_t i = named_by + 1; i < words.size(); ++i)
        command.emplace_back(words[i]);
    return command;
}

}
