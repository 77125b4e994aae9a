/*
 * Locates the bash that runs a check, together with the search path its child needs, and rewrites
 * script lines for a command interpreter that ignores `#!`. The locators try their sources in a
 * fixed order and return the first file that passes the supplied test, or an error text telling
 * the user what to install or set. The rewrite reads a script's first line, takes the interpreter
 * from it and puts that in front of the script. The one shared state is the cached registry
 * folder, guarded by a mutex.
 */
#include "tools/win_shell.h"

#include "tools/text.h"
#include "tools/win_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

namespace ostley::tools {

namespace {

    constexpr std::string_view git_bash_missing_text
        = "no bash found for this check. Ostley runs it with Git Bash: install Git for Windows from "
          "https://git-scm.com/download/win, or set NESTREL_SHELL to the full path of bash.exe, then restart Ostley.";

    constexpr std::string_view bash_missing_text = "no bash found for this check. Install bash, or set NESTREL_SHELL "
                                                   "to the full path of bash, then restart Ostley.";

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

    // Trailing separators are cut first, so `tools/run/` gives `run` and not an empty text.
    std::string_view last_component(std::string_view word)
    {
        while (!word.empty() && (word.back() == '\\' || word.back() == '/'))
            word.remove_suffix(1);
        auto at = word.find_last_of("\\/");
        return at == std::string_view::npos ? word : word.substr(at + 1);
    }

    // Git's own `usr\bin` bash needs its `usr\bin` and `mingw64\bin` folders ahead of everything else.
    std::string child_search_path_for_bash(std::string_view bash, std::string_view search_path)
    {
        constexpr std::string_view tail = "\\usr\\bin\\bash.exe";
        std::string lower;
        for (char c : bash)
            lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower.size() < tail.size() || !lower.ends_with(tail))
            return std::string(search_path);
        auto root = bash.substr(0, bash.size() - tail.size());
        return join_folder(root, "usr\\bin") + ";" + join_folder(root, "mingw64\\bin") + ";" + std::string(search_path);
    }

    std::optional<std::string> override_shell(EnvLookup const& env_var, FileTest const& is_file)
    {
        for (auto name : { "NESTREL_SHELL", "CLAUDE_CODE_GIT_BASH_PATH" }) {
            // An override that names no acceptable file is passed over without an error, and the
            // next source gets its turn.
            if (auto value = env_var(name); value && is_file(*value))
                return value;
        }
        return std::nullopt;
    }

}

Result<BashLocation> find_git_bash(std::string_view search_path, EnvLookup const& env_var, FileTest const& is_file,
    RegistryGitRoot const& registry_git_root)
{
    auto located = [&](std::string bash) {
        // Computed before the move below, since it reads `bash` through a view.
        auto path = child_search_path_for_bash(bash, search_path);
        return BashLocation { std::move(bash), std::move(path) };
    };
    if (auto bash = override_shell(env_var, is_file))
        return located(std::move(*bash));

    // Order matters: `bin\bash.exe` is preferred within each root, and `usr\bin\bash.exe` is the
    // one that needs the longer child search path.
    std::vector<std::string> const relative { "bin\\bash.exe", "usr\\bin\\bash.exe" };
    std::vector<std::string> roots;
    // Several of these variables may name the same folder; a repeated root only costs repeated
    // file tests.
    for (auto name : { "ProgramFiles", "ProgramW6432", "ProgramFiles(x86)" }) {
        if (auto folder = env_var(name))
            roots.push_back(join_folder(*folder, "Git"));
    }
    if (auto folder = env_var("LOCALAPPDATA"))
        roots.push_back(join_folder(*folder, "Programs\\Git"));
    // Covers an environment in which none of the variables above is set.
    roots.push_back("C:\\Program Files\\Git");
    if (auto bash = find_under_roots(roots, relative, is_file))
        return located(std::move(*bash));
    if (auto bash = find_under_roots(git_roots_on_path(search_path, is_file), relative, is_file))
        return located(std::move(*bash));
    // Asked last, so the registry callback runs only when the other sources gave nothing.
    if (auto root = registry_git_root()) {
        if (auto bash = find_under_roots({ *root }, relative, is_file))
            return located(std::move(*bash));
    }
    return fail(std::string(git_bash_missing_text));
}

Result<BashLocation> find_bash(std::string_view search_path, EnvLookup const& env_var, FileTest const& is_executable)
{
    auto bash = override_shell(env_var, is_executable);
    // The POSIX style is passed explicitly because the default is Windows, which would split at
    // `;` and add extensions.
    if (!bash)
        bash = find_program_on_path("bash", search_path, is_executable, PathStyle::Posix);
    if (!bash)
        return fail(std::string(bash_missing_text));
    return BashLocation { std::move(*bash), std::string(search_path) };
}

std::optional<std::string> install_path_from_reg_output(std::string_view output)
{
    for (auto line : split_lines(output)) {
        auto at = line.find("REG_SZ");
        if (at == std::string_view::npos)
            continue;
        // 6 is the length of `REG_SZ`. From `InstallPath    REG_SZ    C:\Program Files\Git` this
        // leaves `C:\Program Files\Git`, as trimming touches the ends and not the space inside.
        // The first line with the marker decides, even when its value is empty.
        auto value = trim(line.substr(at + 6));
        if (value.empty())
            return std::nullopt;
        return std::string(value);
    }
    return std::nullopt;
}

// Only a found folder is stored, so after a miss the next call runs the queries again. The result
// is a copy made under the lock, and callers never hold a reference to the guarded value.
std::optional<std::string> RegistryGitRootCache::find(RegQuery const& query)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_value)
            return m_value;
    }
    // The query runs unlocked: concurrent first calls may each ask, and the first answer stored wins.
    for (auto key : { "HKLM\\SOFTWARE\\GitForWindows", "HKCU\\SOFTWARE\\GitForWindows" }) {
        auto output = query(key);
        if (!output)
            continue;
        if (auto folder = install_path_from_reg_output(*output)) {
            std::lock_guard lock(m_mutex);
            // Checked again because another thread may have stored its folder during the query;
            // this thread's answer is then dropped and all callers see the same one.
            if (!m_value)
                m_value = std::move(*folder);
            return m_value;
        }
    }
    return std::nullopt;
}

std::optional<std::string> git_bash_from_registry()
{
    static RegistryGitRootCache cache;
    // This machine has no registry: the query never has an answer.
    return cache.find([](std::string_view) { return std::optional<std::string> {}; });
}

std::optional<std::string> read_first_line(std::string_view folder, std::string_view name)
{
    std::string path = std::string(folder);
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += name;
    // O_NONBLOCK keeps the open from hanging on a named pipe without a writer, and O_NOCTTY keeps
    // a terminal device from becoming the controlling terminal.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    char buffer[256];
    ssize_t count;
    do {
        count = ::read(fd, buffer, sizeof buffer);
    } while (count < 0 && errno == EINTR);
    ::close(fd);
    // Covers an empty file as well as a failed read, such as one on a folder, which can be opened
    // but not read.
    if (count <= 0)
        return std::nullopt;
    auto text = decode_utf8_lossy(std::string_view(buffer, static_cast<size_t>(count)));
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
    // Looking at the last component alone keeps a dot in a folder name out of it: `v1.2/run` has
    // no extension.
    auto component = last_component(word);
    if (component == "..")
        return false;
    auto dot = component.rfind('.');
    return dot != std::string_view::npos && dot > 0;
}

// Accepts `./check` and `scripts/check`, but not a bare `check`, a rooted path, a word with a
// colon such as `C:\check`, or `scripts/check.cmd`. Reading front() is valid because a separator
// was found, so the word is not empty.
bool is_relative_script(std::string_view word)
{
    if (word.find_first_of("\\/") == std::string_view::npos)
        return false;
    if (word.front() == '\\' || word.front() == '/')
        return false;
    if (word.find(':') != std::string_view::npos)
        return false;
    return !has_extension(word);
}

std::string program_base_name(std::string_view word)
{
    auto at = word.find_last_of("\\/");
    auto base = at == std::string_view::npos ? word : word.substr(at + 1);
    // A component that is just `.exe` becomes empty, which shebang_command refuses.
    if (base.size() >= 4) {
        auto tail = base.substr(base.size() - 4);
        std::string lower;
        for (char c : tail)
            lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower == ".exe")
            base.remove_suffix(4);
    }
    return std::string(base);
}

// For `#!/usr/bin/env -S MODE=1 node --test` the skip loop stops at `node`, and the command is
// `node`, `--test`. The interpreter's folder is dropped, leaving a bare name to be looked up.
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
        while (i < words.size() && (words[i].starts_with("-") || words[i].find('=') != std::string_view::npos))
            ++i;
        if (i == words.size())
            return std::nullopt;
        named_by = i;
        program = program_base_name(words[i]);
    }
    // The name must be bare and without an extension, so `#!/usr/bin/python3.11` gives no command
    // and the line stays as written.
    if (program.empty() || program.find_first_of("/:\\") != std::string::npos || has_extension(program))
        return std::nullopt;
    std::vector<std::string> command { std::move(program) };
    for (size_t i = named_by + 1; i < words.size(); ++i)
        command.emplace_back(words[i]);
    return command;
}

// With `#!/usr/bin/env node` as the script's first line, `./scripts/check --fast` becomes `node
// .\scripts\check --fast`. Wherever a step gives no answer the original line is returned, so an
// unreadable script or one without `#!` is not an error here.
std::string shell_command_line(std::string_view folder, std::string_view line, PathStyle style)
{
    if (style == PathStyle::Posix)
        return std::string(line);
    auto space = line.find(' ');
    // With no space in the line, `space` is npos and the head is the whole line.
    auto head = line.substr(0, space);
    auto rest = space == std::string_view::npos ? std::string_view {} : line.substr(space + 1);
    if (!is_relative_script(head))
        return std::string(line);
    auto first = read_first_line(folder, head);
    if (!first)
        return std::string(line);
    auto words = shebang_command(*first);
    // Scripts for `sh` or `bash` are left as written; only other interpreters are put in front.
    if (!words || words->front() == "sh" || words->front() == "bash")
        return std::string(line);
    std::string result;
    for (auto const& word : *words) {
        if (!result.empty())
            result += ' ';
        result += word;
    }
    result += ' ';
    // Separators change in the script's path alone; the arguments in `rest` keep their slashes, as
    // these may be part of a URL or an option.
    for (char c : head)
        result += c == '/' ? '\\' : c;
    if (!rest.empty()) {
        result += ' ';
        result += rest;
    }
    return result;
}

}
