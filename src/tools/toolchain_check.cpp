/*
 * Works out from a folder's manifest files which tools it needs, asks each tool for its version
 * and turns the answers into statuses with an explanation and a way forward. toolchain_status runs
 * the steps in order: read the stack, pick the catalogue entries, probe and assess each one, then
 * let tool_install_hint go over the finished list. That last step has to see all statuses
 * together, because the advice for pip3 depends on how python3 fared. Probing goes through a
 * function the caller passes in, so the logic here starts no process itself; managed_tool_probe
 * supplies the one that does.
 */
#include "tools/toolchain_check.h"

#include "platform/folder.h"
#include "base/ascii.h"
#include "platform/read_file.h"
#include "tools/distribution_packages.h"
#include "tools/tool_command.h"
#include "json/value.h"
#include "json/writer.h"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace ostley::tools {

namespace fs = std::filesystem;

namespace {

    // A file that cannot be read counts as empty, so a project without a Gemfile needs no special
    // case.
    std::string read_text(fs::path const& path)
    {
        return platform::read_whole_file(path).value_or(std::string());
    }

    // Changes A to Z only and leaves other bytes alone, so UTF-8 text stays intact whatever the
    // locale.
    std::string ascii_lower(std::string text)
    {
        for (auto& c : text)
            c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        return text;
    }

    // Matches the whole word in any case: "Rails" counts, "rails-api" does not. The length test
    // spares a copy for other names.
    bool counts_as_rails(std::string const& framework)
    {
        return framework.size() == 5 && ascii_lower(framework) == "rails";
    }

    bool has(std::vector<std::string> const& list, std::string_view word)
    {
        return std::ranges::find(list, word) != list.end();
    }

}

// Each entry fills either `install` or `packages` and leaves the other empty. tool_install_hint
// tells the two kinds apart by that, so a new entry should keep to it. A minimum is a (major,
// minor) pair: 18 and 0 accept any 18.x or later.
std::optional<ToolSpec> tool_catalogue(std::string_view name)
{
    // Installs that need the administrator are the distribution's: the program gives their words, not a fix.
    if (name == "git")
        return ToolSpec { "git", { { "git", "--version" } }, "version control", std::nullopt, {}, { "git" } };
    if (name == "node")
        return ToolSpec { "node", { { "node", "-v" } }, "the JavaScript runtime", std::pair { 18u, 0u }, {},
            { "nodejs", "npm" } };
    if (name == "npm")
        return ToolSpec { "npm", { { "npm", "-v" } }, "the Node package manager", std::nullopt, {}, { "npm" } };
    if (name == "python3")
        return ToolSpec { "python3", { { "python3", "--version" }, { "python", "--version" } }, "the Python runtime",
            std::pair { 3u, 10u }, {}, { "python3" } };
    if (name == "pip3")
        return ToolSpec { "pip3", { { "python3", "-m", "pip", "--version" }, { "python", "-m", "pip", "--version" } },
            "the Python package installer", std::nullopt, {}, { "python3-pip" } };
    if (name == "ruby")
        return ToolSpec { "ruby", { { "ruby", "-v" } }, "the Ruby runtime", std::pair { 3u, 1u }, {}, { "ruby-full" } };
    if (name == "bundle")
        return ToolSpec { "bundle", { { "bundle", "-v" } }, "Ruby's dependency manager", std::nullopt,
            { { "gem", "install", "--user-install", "bundler" } }, {} };
    if (name == "rails")
        return ToolSpec { "rails", { { "rails", "-v" } }, "the Rails framework", std::nullopt,
            { { "gem", "install", "--user-install", "rails" } }, {} };
    if (name == "gh")
        return ToolSpec { "gh", { { "gh", "--version" } }, "the GitHub CLI (publish to GitHub)", std::nullopt, {},
            { "gh" } };
    return std::nullopt;
}

Result<ProjectStack> read_project_stack(std::string const& folder)
{
    if (!platform::is_folder(folder))
        return fail(fmt::format("not a directory: {}", folder));
    auto present = [&](char const* name) { return platform::path_status(fs::path(folder) / name).has_value(); };
    ProjectStack stack;
    if (present("package.json"))
        stack.package_managers.emplace_back("npm");
    if (present("pyproject.toml") || present("requirements.txt") || present("setup.cfg"))
        stack.package_managers.emplace_back("pip");
    if (present("Cargo.toml"))
        stack.package_managers.emplace_back("cargo");
    if (present("go.mod"))
        stack.package_managers.emplace_back("go");
    if (present("composer.json"))
        stack.package_managers.emplace_back("composer");
    if (present("Gemfile"))
        stack.package_managers.emplace_back("bundler");
    // The lock file is searched too, so Rails is also found when only the resolved gems name it.
    // The text is lowered first because the search is for lower-case "rails".
    auto gems = ascii_lower(read_text(fs::path(folder) / "Gemfile") + read_text(fs::path(folder) / "Gemfile.lock"));
    if (gems.find("rails") != std::string::npos)
        stack.frameworks.emplace_back("Rails");
    return stack;
}

std::vector<ToolSpec> required_tools(ProjectStack const& stack)
{
    std::vector<std::string_view> names { "git" };
    bool rails = std::ranges::any_of(stack.frameworks, counts_as_rails);
    if (has(stack.package_managers, "npm"))
        names.insert(names.end(), { "node", "npm" });
    if (has(stack.package_managers, "pip"))
        names.insert(names.end(), { "python3", "pip3" });
    // Rails brings in ruby and bundle even when the stack does not list bundler, and has() keeps
    // both conditions in one insert so neither tool appears twice.
    if (has(stack.package_managers, "bundler") || rails)
        names.insert(names.end(), { "ruby", "bundle" });
    if (rails)
        names.push_back("rails");
    std::vector<ToolSpec> specs;
    for (auto name : names) {
        // A name without a catalogue entry is left out without an error.
        if (auto spec = tool_catalogue(name))
            specs.push_back(std::move(*spec));
    }
    return specs;
}

std::vector<std::string> project_stack(ProjectStack const& stack)
{
    std::vector<std::string> names;
    if (has(stack.package_managers, "npm"))
        names.emplace_back("Node.js");
    if (has(stack.package_managers, "pip"))
        names.emplace_back("Python");
    // Rails takes the place of plain Ruby, so a Rails project shows one name and not both. Cargo,
    // Go and Composer projects add no name here.
    if (std::ranges::any_of(stack.frameworks, counts_as_rails))
        names.emplace_back("Ruby on Rails");
    else if (has(stack.package_managers, "bundler"))
        names.emplace_back("Ruby");
    return names;
}

// Scans for a run of digits followed by a dot and another digit, and ignores the rest: "git
// version 2.43.0" gives (2, 43) and "v18.19.1" gives (18, 19). A number standing alone is passed
// over, so "build 7, 3.1" gives (3, 1).
std::optional<std::pair<std::uint32_t, std::uint32_t>> read_version(std::string_view answer)
{
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto parse = [](std::string_view digits) -> std::optional<std::uint32_t> {
        std::uint64_t value = 0;
        for (char c : digits) {
            value = value * 10 + std::uint64_t(c - '0');
            // Checked after each digit: the value is at most UINT32_MAX before the next one, so
            // the 64-bit product cannot overflow however long the run is.
            if (value > UINT32_MAX)
                return std::nullopt;
        }
        return std::uint32_t(value);
    };
    std::size_t at = 0;
    while (at < answer.size()) {
        if (!digit(answer[at]) || (at > 0 && digit(answer[at - 1]))) {
            ++at;
            continue;
        }
        auto end = at;
        while (end < answer.size() && digit(answer[end]))
            ++end;
        if (end + 1 < answer.size() && answer[end] == '.' && digit(answer[end + 1])) {
            auto minor_end = end + 1;
            while (minor_end < answer.size() && digit(answer[minor_end]))
                ++minor_end;
            auto major = parse(answer.substr(at, end - at));
            auto minor = parse(answer.substr(end + 1, minor_end - end - 1));
            // A number too large for 32 bits ends the search without a version; later numbers in
            // the answer are not tried.
            if (!major || !minor)
                return std::nullopt;
            return std::pair { *major, *minor };
        }
        at = end;
    }
    return std::nullopt;
}

ToolStatus assess_tool(ToolSpec const& spec, std::optional<std::string> const& answer)
{
    ToolStatus status;
    status.name = spec.name;
    status.required = spec.minimum ? fmt::format(">= {}.{}", spec.minimum->first, spec.minimum->second) : "any";
    auto version = answer ? read_version(*answer) : std::nullopt;
    if (version)
        status.installed = fmt::format("{}.{}", version->first, version->second);
    // Without a minimum, any answer that is not blank will do, even one with no readable version.
    // With a minimum, an answer whose version cannot be read counts as wrong_version, not as
    // missing.
    if (!spec.minimum)
        status.status = answer && !trim_ascii(*answer).empty() ? "ok" : "missing";
    else if (!answer)
        status.status = "missing";
    else if (!version || *version < *spec.minimum)
        status.status = "wrong_version";
    else
        status.status = "ok";
    if (status.status == "ok")
        status.explain = fmt::format("{} ({}) is ready.", spec.name, spec.explain);
    else if (status.status == "missing")
        status.explain = fmt::format("{} ({}) isn't installed, and this project needs it.", spec.name, spec.explain);
    else
        status.explain = fmt::format("{} {} is installed but this project needs {}.", spec.name,
            status.installed.value_or("(unknown version)"), status.required);
    // Tools that come from the distribution have an empty install list, so their fix stays empty
    // until tool_install_hint adds a reason.
    if (status.status != "ok")
        status.fix = spec.install;
    return status;
}

ToolProbe managed_tool_probe()
{
    // The search path is built anew for each command, and run_managed_tool's default time limit
    // applies to each one separately.
    return [](CommandLine const& command) { return run_managed_tool(managed_tool_path(), command); };
}

ToolStatus probe_tool(ToolSpec const& spec, ToolProbe const& probe)
{
    // The first command that answers settles the result, even with a version that is too old: if
    // python3 reports 3.8, python is not asked.
    for (auto const& command : spec.probes) {
        if (auto answer = probe(command))
            return assess_tool(spec, answer);
    }
    return assess_tool(spec, std::nullopt);
}

// Clears the fix along with setting the reason, so a blocked status never offers commands to run
// as well.
void block_tool(ToolStatus& status, std::string const& reason)
{
    status.fix.clear();
    status.blocked_by = reason;
}

void tool_install_hint(std::vector<ToolStatus>& statuses, ToolProbe const& probe)
{
    // Settled before the loop, so the advice for pip3 does not depend on where python3 stands in
    // the list. A python3 that is too old, or not in the list, also counts as not ready.
    bool python_ok
        = std::ranges::any_of(statuses, [](ToolStatus const& s) { return s.name == "python3" && s.status == "ok"; });
    PackageWords words(probe);
    for (auto& status : statuses) {
        if (status.status == "ok")
            continue;
        // Has to come before the general case: pip3 has a distribution package of its own and
        // would otherwise get words for installing that while python3 is still lacking.
        if (status.name == "pip3" && !python_ok) {
            block_tool(status, "Install python3 first \xE2\x80\x94 pip3 comes with it. Then re-check.");
            continue;
        }
        auto spec = tool_catalogue(status.name);
        // bundle and rails have install commands, so they skip this and keep the fix that
        // assess_tool gave them. A tool with the wrong version is blocked here just like a missing
        // one.
        if (spec && spec->install.empty() && !spec->packages.empty())
            block_tool(status, words.install_words(status.name, spec->packages));
    }
}

Result<ToolchainStatus> toolchain_status(std::string const& cwd, ToolProbe const& probe)
{
    // A path that is not a folder ends the check here with that error, before any probe runs.
    auto stack = TRY(read_project_stack(cwd));
    ToolchainStatus result;
    for (auto const& spec : required_tools(stack))
        result.checks.push_back(probe_tool(spec, probe));
    // Runs only after the loop has assessed every tool, since it reads the statuses and rewrites
    // them in place.
    tool_install_hint(result.checks, probe);
    result.stack = project_stack(stack);
    return result;
}

std::string toolchain_check_text(ToolchainStatus const& status)
{
    json::Array stack;
    for (auto const& name : status.stack)
        stack.emplace_back(name);
    json::Array checks;
    for (auto const& check : status.checks)
        checks.push_back(tool_status_value(check));
    auto value = json::Value::object();
    value.set("checks", json::Value(std::move(checks)));
    value.set("stack", json::Value(std::move(stack)));
    return json::write_compact(value);
}

}
