#include "commands/dispatcher.h"
#include "commands/registry.h"
#include "orchestration/plan_read.h"

namespace ostley::orchestration {

using commands::Mode;

void register_commands(commands::CommandTable& table)
{
    table.add(commands::command("plan_read", Mode::Async, &plan_read, commands::arg<std::string>("cwd"), commands::arg<std::string>("session")));

    // Commands whose bodies are not part of this build yet.
    for (auto const* name : {"flow_events_read", "par_pause", "par_raise_budget", "par_resume", "par_runs_read", "par_stop"})
        table.add(commands::stub(name, Mode::Sync));
    for (auto const* name : {"agent_session_orchestration", "governance_policy", "quality_report", "read_gates_config", "run_functional", "run_gate_argv", "run_tests", "session_decisions"})
        table.add(commands::stub(name, Mode::Async));
}

}
