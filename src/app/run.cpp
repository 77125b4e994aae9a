#include "app/run.h"

#include "app/app_context.h"
#include "app/asset_scheme.h"
#include "app/bundle_check.h"
#include "app/setup_app.h"
#include "app/startup.h"
#include "commands/dispatcher.h"
#include "platform/known_folders.h"
#include "platform/read_file.h"
#include "platform/required_state.h"
#include "platform/secret_clipboard.h"
#include "platform/shell_policy.h"
#include "platform/single_instance.h"
#include "platform/start_trace.h"
#include "preview/preview_serve.h"
#include "shell/nav_guard.h"
#include "shell/run_events.h"
#include "shell/task_windows.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <pthread.h>
#include <signal.h>

namespace ostley::app {

namespace {

constexpr size_t context_stack_size = 8 * 1024 * 1024;
constexpr int fatal_exit_code = 101;

// The running application's shell, set once the shell is built.
platform::WebviewShell* running_shell = nullptr;

// The command handler: every call from a page goes through the command table under management.
void dispatch_command(platform::CommandCall call)
{
    commands::dispatch(*running_shell, std::move(call));
}

// argv[1..] as the kernel holds them.
std::vector<std::string> program_args()
{
    auto all = platform::read_whole_file("/proc/self/cmdline").value_or(std::string());
    std::vector<std::string> args;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        args.emplace_back(all.substr(start, end - start));
        start = end + 1;
    }
    if (!args.empty())
        args.erase(args.begin());
    return args;
}

[[noreturn]] void fatal(std::string const& line)
{
    fmt::print(stderr, "{}\n", line);
    std::exit(fatal_exit_code);
}

struct ContextJob {
    std::optional<Result<AppContext>> result;
    std::string failure;
};

// Builds the generated context on a thread of its own with an 8 MiB stack and waits for it.
AppContext build_context()
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (int error = pthread_attr_setstacksize(&attributes, context_stack_size); error != 0)
        fatal(fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(error)));
    ContextJob job;
    pthread_t thread;
    int error = pthread_create(
        &thread, &attributes,
        +[](void* data) -> void* {
            auto* job = static_cast<ContextJob*>(data);
            try {
                job->result = generate_app_context();
            } catch (std::exception const& e) {
                job->failure = e.what();
            } catch (...) {
                job->failure = "unknown failure";
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        fatal(fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(error)));
    pthread_setname_np(thread, "gen-app-context");
    pthread_join(thread, nullptr);
    if (job.result && !*job.result)
        job.failure = job.result->error().message;
    if (!job.failure.empty() || !job.result)
        fatal(fmt::format("[ostley] the generated context failed during creation: {}", job.failure));
    return std::move(**job.result);
}

// One copy of the program per home folder: a later launch hands its arguments to the running copy,
// which brings its window forward, and ends. A copy started to take the place of one that is ending
// (a restart) waits for that one instead.
std::optional<std::unique_ptr<platform::InstanceClaim>> claim_this_home(std::vector<std::string> const& args)
{
    auto folder = platform::ostley_home();
    if (!folder)
        return std::unique_ptr<platform::InstanceClaim>();
    std::string variable(platform::restart_variable);
    auto handover = std::getenv(variable.c_str()) ? platform::Handover::No : platform::Handover::Yes;
    ::unsetenv(variable.c_str());
    auto claim = platform::claim_instance(*folder, args, handover);
    if (!claim)
        fatal(fmt::format("[ostley] {}", claim.error().message));
    if (!*claim)
        return std::nullopt;
    return std::move(*claim);
}

}


int run()
{
    platform::start_mark("main");
    signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args = program_args();
    if (auto code = check_bundle_name(args))
        std::exit(*code);

    auto claim = claim_this_home(args);
    if (!claim)
        return 0;
    platform::start_mark("home claimed");

    AppContext context = build_context();
    platform::start_mark("context built");
    context.package.name = "Vemra Ostley";

    platform::ShellBuilder builder;
    if (auto managed = manage_app_state(*builder.setup_record().state); !managed)
        fatal(managed.error().message);
    link_subsystems(*builder.setup_record().state);
    platform::start_mark("state managed");

    builder.plugin({ .name = "opener" })
        .plugin(shell::nav_guard_plugin(context.asset_scheme, platform::required_state<shell::Windows>(*builder.setup_record().state, "shell::Windows")))
        .plugin({ .name = "dialog" })
        .plugin({ .name = "updater" })
        .plugin({ .name = "process" })
        .plugin({ .name = "notification" });

    builder.register_uri_scheme(std::string(platform::preview_scheme), preview_serve::preview_scheme_handler(builder.setup_record().state));
    builder.invoke_handler(dispatch_command);
    builder.setup(setup_app);
    builder.on_window_event(shell::handle_window_event);

    platform::ShellSetup setup = builder.take();
    setup.product_name = context.package.name;
    setup.identifier = context.identifier;
    setup.version = context.package.version;
    setup.windows = context.windows;
    setup.program_args = args;
    setup.automation = std::ranges::find(args, "--automation") != args.end();
    setup.asset_scheme = context.asset_scheme;
    setup.schemes.emplace(setup.schemes.begin(), context.asset_scheme,
        asset_scheme_handler(context.content_security_policy));

    auto app = platform::build_shell(std::move(setup));
    if (!app)
        fatal(fmt::format("error while building Vemra Ostley: {}", app.error().message));
    running_shell = &(*app)->shell();
    platform::start_mark("shell built");
    if (*claim)
        (*claim)->answer_launches([shell = running_shell](std::vector<std::string> const&) { (void)shell->focus_window("main"); });
    platform::install_gtk_secret_clipboard();
    int code = (*app)->run(shell::handle_run_event);
    // A command still at work holds the shell and its state: let it end before they go. One stuck
    // beyond the limit is left to the teardown, as before.
    if (auto calls = running_shell->state().get<commands::WorkUnderWay>(); calls && !calls->close_and_wait(std::chrono::seconds(5)))
        fmt::print(stderr, "ostley: a command was still running at exit\n");
    // No later launch may reach for the shell once it is gone.
    claim->reset();
    return code;
}

}
