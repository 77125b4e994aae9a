/*
 * Chooses a JavaScript package manager for a folder and turns a dev command into a shell line that
 * can be run. Detection reads lock files and package.json, first in the folder and then at its
 * workspace root. `prepare_dev_command` takes the command's first word, has `node_not_found`
 * resolve it against the search path, and puts an install step in front when no installed
 * dependencies are found. Commands that do not start with a known manager pass through unchanged.
 * Nothing is executed here; the result is only text.
 */
#include "preview/package_manager.h"

#include "base/ascii.h"
#include "json/reader.h"
#include "orchestration/validation.h"
#include "preview/project_files.h"
#include "preview/web_workspace.h"
#include "tools/tool_command.h"

#include <fmt/format.h>

#include <filesystem>

namespace ostley::preview {

namespace fs = std::filesystem;

std::vector<std::string> single_arg(std::string_view program)
{
    // The shell finds the program on the child's search path; `resolve_package_manager` checks first
    // that it is there.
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
        // A bare name such as npm is left for the shell to look up; a path is quoted because its
        // folders may contain spaces or other characters special to the shell.
        text += word.find('/') == std::string::npos ? word : orchestration::quote_shell_word(word);
    }
    return text;
}

std::optional<std::string> dev_script_name(std::string_view package_json)
{
    auto parsed = json::parse(package_json);
    if (!parsed)
        return std::nullopt;
    auto const* scripts = parsed->find("scripts");
    if (!scripts)
        return std::nullopt;
    // Returns the script's name, not its command text. A "dev" entry that is not a string is
    // passed over, so "start" can still be chosen.
    for (auto const* name : { "dev", "start" })
        if (auto const* script = scripts->find(name); script && script->is_string())
            return std::string(name);
    return std::nullopt;
}

std::optional<std::string> lockfile_package_manager(std::string_view folder)
{
    // The order is the precedence when several lock files exist: a folder with both yarn.lock and
    // package-lock.json is treated as yarn.
    static constexpr std::pair<std::string_view, std::string_view> lock_files[] = {
        { "pnpm-lock.yaml", "pnpm" },
        { "yarn.lock", "yarn" },
        { "bun.lockb", "bun" },
        { "bun.lock", "bun" },
        { "package-lock.json", "npm" },
    };
    fs::path base = std::string(folder);
    for (auto [file, manager] : lock_files)
        if (is_regular_file_at(base / file))
            return std::string(manager);
    auto text = read_utf8_file(base / "package.json");
    if (!text)
        return std::nullopt;
    auto parsed = json::parse(*text);
    if (!parsed)
        return std::nullopt;
    auto const* declared = parsed->find("packageManager");
    if (!declared || !declared->is_string())
        return std::nullopt;
    std::string_view name = declared->as_string();
    // "pnpm@9" becomes "pnpm"; without an "@" the whole text is kept.
    name = name.substr(0, name.find('@'));
    if (name == "npm" || name == "bun" || name == "pnpm" || name == "yarn")
        return std::string(name);
    return std::nullopt;
}

std::string detect_package_manager(std::string_view folder)
{
    if (auto own = lockfile_package_manager(folder))
        return *own;
    // A package inside a monorepo often has no lock file of its own because the shared one sits at
    // the root. The comparison avoids probing the same folder twice when it is its own root.
    if (auto root = workspace_root(folder); root && !same_components(*root, std::string(folder)))
        if (auto shared = lockfile_package_manager(*root))
            return *shared;
    return "npm";
}

bool is_package_manager(std::string_view word)
{
    // npx belongs here because commands can start with it, though `lockfile_package_manager` never
    // returns it.
    return word == "npm" || word == "pnpm" || word == "yarn" || word == "bun" || word == "npx";
}

std::optional<std::string> resolve_package_manager(std::string_view program, std::string_view search_path)
{
    // A program given with a "/" is already a path, so the search path is not consulted for it.
    if (program.find('/') == std::string_view::npos && !tools::find_on_path(search_path, program))
        return std::nullopt;
    return resolve_node_or_report(program);
}

namespace {

    std::pair<std::string_view, std::string_view> first_word(std::string_view command)
    {
        // "npm run dev" splits into "npm" and "run dev". Only a space separates, so a command of
        // one word has an empty rest.
        std::string_view trimmed = trim_ascii(command);
        auto space = trimmed.find(' ');
        if (space == std::string_view::npos)
            return { trimmed, {} };
        return { trimmed.substr(0, space), trimmed.substr(space + 1) };
    }

    std::string node_missing_text(std::string_view search_path)
    {
        return fmt::format("Node.js not found: Ostley looked for node/npm on PATH={} (your login shell's PATH, nvm, volta, "
                           "fnm, asdf, Homebrew). Click \"Fix it\" to install Node.js (or run `brew install node`), then Run again.",
            search_path);
    }

}

Result<std::string> node_not_found(std::string_view command, std::string_view search_path)
{
    auto [word, rest] = first_word(command);
    if (!is_package_manager(word))
        return std::string(command);
    auto resolved = resolve_package_manager(word, search_path);
    if (!resolved)
        return fail(node_missing_text(search_path));
    std::string text = fmt::format("{} {}", *resolved, rest);
    // A lone "npm" is formatted as "npm " because its rest is empty; this removes the leftover
    // space.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

Result<DevCommand> prepare_dev_command(std::string_view folder, std::string_view command, std::string_view search_path)
{
    auto [word, rest] = first_word(command);
    if (!is_package_manager(word))
        return DevCommand { std::string(search_path), std::string(command), false };
    std::string resolved_command = TRY(node_not_found(command, search_path));
    // `resolved_command` already has the arguments joined on, so the manager is resolved again by
    // itself for the install step.
    auto resolved_word = resolve_package_manager(word, search_path);
    if (!resolved_word)
        return fail(node_missing_text(search_path));
    fs::path base = std::string(folder);
    // Installing is skipped for npx, for a folder without package.json, which has no dependencies
    // to read, and where node_modules already exists. Only its presence is tested, not whether its
    // contents are complete.
    bool skip_install = word == "npx" || !is_regular_file_at(base / "package.json") || exists_at(base / "node_modules");
    // Workspaces may keep dependencies at the root, so a root node_modules also counts as
    // installed.
    if (!skip_install)
        if (auto root = workspace_root(folder); root && exists_at(fs::path(*root) / "node_modules"))
            skip_install = true;
    if (skip_install)
        return DevCommand { std::string(search_path), std::move(resolved_command), false };
    // `word` is one of the fixed manager names at this point, so it needs no quoting inside the
    // echo text.
    std::string notice = fmt::format(
        "echo \"[ostley] node_modules is missing - installing dependencies with {} (first run only)...\"", word);
    // For "npm run dev" the line is the echo, then "npm install --no-audit --no-fund", then "npm
    // run dev". Joined by "&&", a failed install keeps the dev server from starting. The two flags
    // are npm's own, so other managers get a plain install.
    return DevCommand {
        std::string(search_path),
        fmt::format("{} && {} install{} && {}", notice, *resolved_word, word == "npm" ? " --no-audit --no-fund" : "", resolved_command),
        true,
    };
}

}
