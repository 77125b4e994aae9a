// ostley-invoke: runs one command through the real dispatcher and command table, without a window,
// the way the page calls it.
//
//     ostley-invoke NAME [ARGS_JSON|-]     prints the result (exit 0) or the rejection text (exit 1)
//     ostley-invoke --list                 prints the command table: name and sync|async
//
// Events emitted meanwhile go to stderr, one {"event":NAME,"payload":…} line each.

#include "app/command_table.h"
#include "app/startup.h"
#include "commands/dispatcher.h"
#include "commands/headless_shell.h"
#include "json/json.h"

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <mutex>

using namespace ostley;

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 2) {
        std::fprintf(stderr, "usage: ostley-invoke NAME [ARGS_JSON|-] | --list\n");
        return 2;
    }
    std::string name = argv[1];
    if (name == "--list") {
        auto const table = app::build_command_table();
        for (auto const& entry : table.entries())
            std::printf("%s %s\n", entry.name.c_str(), entry.mode == commands::Mode::Sync ? "sync" : "async");
        return 0;
    }
    std::string args = argc > 2 ? argv[2] : "{}";
    if (args == "-")
        args.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());

    std::mutex err_mutex;
    commands::HeadlessShell shell([&](std::string_view, std::string_view event, std::string_view payload) {
        std::lock_guard lock(err_mutex);
        std::string line = "{\"event\":";
        json::append_escaped(line, event);
        line += ",\"payload\":";
        line += payload;
        line += "}\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    });
    if (auto r = app::prepare_headless(shell); !r) {
        std::fprintf(stderr, "%s\n", r.error().message.c_str());
        return 2;
    }

    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    bool ok = false;
    std::string text;
    commands::dispatch(shell, platform::CommandCall { name, args, "main", [&](bool success, std::string answer) {
        std::lock_guard lock(mutex);
        ok = success;
        text = std::move(answer);
        done = true;
        done_cv.notify_one();
    } });
    std::unique_lock lock(mutex);
    done_cv.wait(lock, [&] { return done; });
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(ok ? 0 : 1);
}
