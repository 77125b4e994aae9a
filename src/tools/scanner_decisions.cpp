/*
 * Connects the install planner to the real machine and to the decisions file. An install and a
 * skip both check first that the name has a plan, then form a Decision, then hand it to the
 * caller's ScannerDecisionStore, which merges it into the file. The listing reads the file
 * directly, without the store's mutex. When the home folder cannot be told, both commands still
 * return their decision, but nothing is recorded.
 */
#include "tools/scanner_decisions.h"

#include "base/ascii.h"
#include "platform/known_folders.h"
#include "platform/locked_update.h"
#include "platform/read_file.h"
#include "tools/distribution_packages.h"
#include "tools/scanner_paths.h"
#include "tools/text.h"
#include "tools/tool_command.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>

namespace ostley::tools {

namespace {

    std::function<bool(std::string_view)> package_check()
    {
        return [](std::string_view package) { return distribution_has_package(managed_tool_probe(), package); };
    }

}

std::optional<std::filesystem::path> scanner_decisions_path()
{
    auto home = platform::ostley_home();
    if (!home)
        return std::nullopt;
    return *home / "scanners.json";
}

ScannerDecisions read_scanner_decisions(std::filesystem::path const& file)
{
    auto text = platform::read_whole_file(file);
    return text ? read_scanner_decisions_text(*text) : ScannerDecisions {};
}

Result<void> ScannerDecisionStore::record_scanner_decision(
    std::filesystem::path const& file, std::string const& name, Decision const& decision)
{
    // The content is parsed inside the update callback, so the new entry is merged into what the
    // file holds at that moment and the entries of other scanners are carried over.
    return platform::update_locked(file, m_turn, [&](std::string const& current) -> Result<std::string> {
        auto decisions = read_scanner_decisions_text(current);
        decisions.insert_or_assign(name, decision);
        return json::to_pretty(decisions);
    });
}

std::uint64_t unix_millis()
{
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // The sign is tested before the cast: a negative count turned unsigned would become a time far
    // in the future.
    return millis > 0 ? std::uint64_t(millis) : 0;
}

// The lambdas hold their own copies of the tool name, the path and the sink, because the returned
// InstallEnv is used after these parameters are gone.
InstallEnv scanner_install_env(std::string tool, std::string search_path, LineSink emit)
{
    InstallEnv env;
    env.is_available = [search_path](std::string_view program) {
        return run_managed_tool(search_path, { std::string(program), "--version" }).has_value();
    };
    env.run_install_command = [search_path, emit](InstallCommand const& command) -> Result<InstallRun> {
        InstallRun run;
        // Captures the local run by reference, which holds because run_streamed delivers its lines
        // before it returns.
        auto push = [&](std::string_view line) {
            run.transcript.append(line);
            run.transcript += '\n';
            emit(line);
        };
        // If the command could not be run, TRY returns that error and the transcript gathered so
        // far is dropped. A command that ran and failed comes back as a run with its exit code.
        run.exit_code = TRY(run_streamed(command, tool_env_home(), search_path, push));
        return run;
    };
    env.installed_version = [tool, search_path]() -> std::optional<std::string> {
        // The install may have made the user's tool folder only now.
        auto path = path_with_user_tool_dirs(search_path);
        std::vector<std::string> argv = tool == "gitleaks" ? std::vector<std::string> { "gitleaks", "version" }
                                                           : std::vector<std::string> { tool, "--version" };
        auto answer = run_managed_tool(path, std::move(argv));
        if (!answer)
            return std::nullopt;
        // The first line that is not blank is the version, without its leading v: "v8.18.0" gives
        // "8.18.0". Output of blank lines only gives nothing, which install_scanner treats as a
        // scanner that does not run.
        for (auto line : split_lines(*answer)) {
            auto version = std::string(trim_ascii(line));
            if (version.empty())
                continue;
            auto start = version.find_first_not_of('v');
            return start == std::string::npos ? std::string() : version.substr(start);
        }
        return std::nullopt;
    };
    env.has_package = package_check();
    return env;
}

Result<void> check_scanner_plan(std::string_view tool)
{
    if (!scanner_install_candidates(tool))
        return fail(fmt::format("Vemra does not install {} itself", tool));
    return {};
}

// The only error returned is a name without a plan. An install that fails is still a result, a
// Skipped decision with its reason, and is recorded like any other.
Result<Decision> scanner_install(std::string const& tool, ScannerDecisionStore& store, LineSink const& emit)
{
    TRY(check_scanner_plan(tool));
    auto env = scanner_install_env(tool, path_with_user_tool_dirs(tool_path_env()), emit);
    auto decision = install_scanner(tool, env, unix_millis());
    if (auto file = scanner_decisions_path()) {
        if (auto written = store.record_scanner_decision(*file, tool, decision); !written)
            std::fprintf(stderr, "[ostley] scanner decision not written: %s\n", written.error().message.c_str());
    }
    return decision;
}

Result<Decision> scanner_skip(std::string const& tool, ScannerDecisionStore& store)
{
    TRY(check_scanner_plan(tool));
    Decision decision
        = decision::Skipped { "skipped by you", scanner_manual_hint(tool, package_check()), unix_millis() };
    if (auto file = scanner_decisions_path())
        TRY(store.record_scanner_decision(*file, tool, decision));
    return decision;
}

ScannerDecisions scanner_decisions()
{
    auto file = scanner_decisions_path();
    return file ? read_scanner_decisions(*file) : ScannerDecisions {};
}

}
