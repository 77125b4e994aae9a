/*
 * Binds the orchestration commands to the functions that carry them out, giving each a name, a
 * mode and a list of argument sources. Handlers whose parameters already fit are registered by
 * address; small lambdas adapt the others, for instance by taking the resource folder from the
 * application or by calling a method on shared state. The work itself is done by the functions
 * called, and register_commands only fills the table it is given.
 */
#include "commands/dispatcher.h"
#include "commands/registry.h"
#include "orchestration/flow_files.h"
#include "orchestration/gates.h"
#include "orchestration/gates_confirmation.h"
#include "orchestration/governance.h"
#include "orchestration/lane_controls.h"
#include "orchestration/orch_decisions.h"
#include "orchestration/plan_read.h"
#include "orchestration/quality.h"
#include "orchestration/run_listing.h"
#include "orchestration/run_mail.h"
#include "orchestration/run_resume.h"
#include "orchestration/session_decisions.h"
#include "orchestration/unit_tests.h"

namespace ostley::orchestration {

using commands::arg;
using commands::Mode;
using OptionalText = std::optional<std::string>;
using App = std::reference_wrapper<platform::WebviewShell>;

namespace {

    // The command name is a template argument, so each instance is an ordinary function with the
    // same three parameters, and its address can be registered directly. A name passed at run time
    // would need a fourth parameter or a capturing lambda.
    template<char const* Name>
    Result<void> lane_command(std::string const& cwd, std::string const& run_id, OptionalText const& lane_id)
    {
        return append_run_command(Name, cwd, run_id, lane_id);
    }

    // These are named arrays because a string literal can't be a template argument itself. Their
    // text is what append_run_command receives, while the table below repeats the names as its own
    // literals; a rename has to change both, or the registered name and the one passed on will
    // differ.
    constexpr char par_resume_name[] = "par_resume";
    constexpr char par_pause_name[] = "par_pause";
    constexpr char par_stop_name[] = "par_stop";
    constexpr char par_raise_budget_name[] = "par_raise_budget";

}

// The sources after each handler stand in the order of its parameters, and commands::app() and
// commands::state take a place there like any arg. Two neighbouring strings such as cwd and runId
// have the same type, so the compiler would not notice a swap. The quoted argument names are
// separate from the C++ ones: "runId" fills run_id.
void register_commands(commands::CommandTable& table)
{
    // orchestration/plan_read.cpp
    table.add(
        commands::command("plan_read", Mode::Async, &plan_read, arg<std::string>("cwd"), arg<std::string>("session")));
    // orchestration/flow_files.cpp
    table.add(commands::command(
        "flow_events_read", Mode::Sync, &flow_events_read, arg<std::string>("cwd"), arg<OptionalText>("flowId")));
    // orchestration/session_decisions.cpp
    table.add(commands::command(
        "session_decisions", Mode::Async,
        [](std::string const& cwd, OptionalText const& id) { return session_decisions(cwd, id); },
        arg<std::string>("cwd"), arg<OptionalText>("id")));
    // orchestration/orch_decisions.cpp
    table.add(commands::command(
        "agent_session_orchestration", Mode::Async,
        [](std::string const& id, OptionalText const& cwd) { return agent_session_orchestration(id, cwd); },
        arg<std::string>("id"), arg<OptionalText>("cwd")));

    // orchestration/lane_controls.cpp (append_run_command, through lane_command above): the lane
    // controls append one line each to the run's command journal.
    table.add(commands::command(
        "par_resume", Mode::Sync,
        [](std::string const& cwd, std::string const& run_id, std::string const& lane_id) {
            // Resuming takes a plain string, so laneId isn't optional here as it is for the three
            // commands below. The lambda exists for this difference: the string becomes an
            // OptionalText for the length of the call.
            return lane_command<par_resume_name>(cwd, run_id, lane_id);
        },
        arg<std::string>("cwd"), arg<std::string>("runId"), arg<std::string>("laneId")));
    // Without a laneId, the empty optional goes on to append_run_command unchanged.
    table.add(commands::command("par_pause", Mode::Sync, &lane_command<par_pause_name>, arg<std::string>("cwd"),
        arg<std::string>("runId"), arg<OptionalText>("laneId")));
    table.add(commands::command("par_stop", Mode::Sync, &lane_command<par_stop_name>, arg<std::string>("cwd"),
        arg<std::string>("runId"), arg<OptionalText>("laneId")));
    // No amount is taken: only the folder, the run and the optional lane are passed on.
    table.add(commands::command("par_raise_budget", Mode::Sync, &lane_command<par_raise_budget_name>,
        arg<std::string>("cwd"), arg<std::string>("runId"), arg<OptionalText>("laneId")));
    // orchestration/run_listing.cpp
    table.add(commands::command(
        "par_runs_read", Mode::Sync, &par_runs_read, arg<std::string>("cwd"), arg<OptionalText>("runId")));

    // Runs of the coding agent's command line, each bounded in time.
    // orchestration/run_mail.cpp
    table.add(commands::command(
        "par_mail_send", Mode::Async,
        [](App app, std::string const& cwd, Mail const& mail) {
            // The resource folder is asked for on each call, not once at registration, and the
            // lambda captures nothing.
            return par_mail_send(app.get().resource_folder(), cwd, mail);
        },
        commands::app(), arg<std::string>("cwd"), arg<Mail>("mail")));
    table.add(commands::command(
        "par_mail_inbox", Mode::Async,
        [](App app, std::string const& cwd, std::string const& run_id) {
            return par_mail_inbox(app.get().resource_folder(), cwd, run_id);
        },
        commands::app(), arg<std::string>("cwd"), arg<std::string>("runId")));
    // orchestration/run_resume.cpp
    table.add(commands::command(
        "par_run_resume", Mode::Sync,
        [](App app, std::string const& cwd, std::string const& run_id) {
            // Unlike par_resume, which appends a line for one lane, this takes a whole run without
            // a lane and needs the resource folder.
            return resume_parallel_run(app.get().resource_folder(), cwd, run_id);
        },
        commands::app(), arg<std::string>("cwd"), arg<std::string>("runId")));
    table.add(commands::command(
        "flow_resume", Mode::Sync,
        [](App app, std::string const& cwd, std::string const& run_id, bool unattended) {
            // The unattended flag is a plain bool, not an optional one, and is handed on without a
            // default chosen here.
            return resume_flow_run(app.get().resource_folder(), cwd, run_id, unattended);
        },
        commands::app(), arg<std::string>("cwd"), arg<std::string>("runId"), arg<bool>("unattended")));
    // orchestration/governance.cpp
    table.add(commands::command(
        "governance_policy", Mode::Async,
        [](App app, std::string const& cwd) { return governance_policy(app.get().resource_folder(), cwd); },
        commands::app(), arg<std::string>("cwd")));

    // orchestration/quality.cpp
    table.add(commands::command(
        "quality_report", Mode::Async,
        [](App app, std::string const& cwd, OptionalText run, OptionalText scope, OptionalText implementer) {
            // The three optionals have one type, so their order in the braces must follow the
            // members of QualityRequest; a swap would still compile. They are taken by value so
            // that they can be moved into the request.
            return quality_report(app.get().resource_folder(), cwd,
                QualityRequest { std::move(run), std::move(scope), std::move(implementer) });
        },
        commands::app(), arg<std::string>("cwd"), arg<OptionalText>("run"), arg<OptionalText>("scope"),
        arg<OptionalText>("implementer")));

    // Checks run as child programs within their time limits.
    // orchestration/unit_tests.cpp
    table.add(commands::command(
        "run_tests", Mode::Async, [](std::string const& cwd) { return quality_unit_tests(cwd); },
        arg<std::string>("cwd")));
    // orchestration/gates.cpp
    table.add(commands::command("read_gates_config", Mode::Async, &read_gates_file, arg<std::string>("cwd")));
    // This command arrives already split into arguments, whereas run_functional below takes a
    // single string.
    table.add(commands::command(
        "run_gate_argv", Mode::Async, &run_gate_argv, arg<std::string>("cwd"), arg<std::vector<std::string>>("argv")));
    table.add(commands::command(
        "run_functional", Mode::Async, &run_functional, arg<std::string>("cwd"), arg<std::string>("command")));
    // orchestration/gates_confirmation.cpp: the gates file's commands run only once the user has
    // confirmed that content.
    table.add(commands::command("gates_confirmation", Mode::Async, &gates_confirmation, arg<std::string>("cwd")));
    // The confirmation goes to the shared GateConfirmations object held as state under
    // "confirmations". The hash is the one gates_confirmation reported for the text the user saw,
    // so it names that exact content: a changed file has another hash.
    table.add(commands::command(
        "confirm_gates", Mode::Async,
        [](std::string const& cwd, std::string const& sha256, std::shared_ptr<GateConfirmations> const& store) {
            // This is a method call on the store, so it needs a lambda where the free functions
            // above are registered by address.
            return store->confirm_gates(cwd, sha256);
        },
        arg<std::string>("cwd"), arg<std::string>("sha256"), commands::state<GateConfirmations>("confirmations")));
}

}
