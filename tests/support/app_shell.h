#pragma once

// Shells without a window for tests that run commands through the program's command table; they
// need the app library.
// - AppShell: prepared as start-up prepares the application's, with every shared state object under
//   management and the subsystems linked.
// - TableShell: the command table alone, for a test that puts its own state objects in place.

#include "app/command_table.h"
#include "app/startup.h"
#include "commands/headless_shell.h"

#include <cstdio>
#include <cstdlib>

class AppShell : public ostley::commands::HeadlessShell {
public:
    explicit AppShell(EventSink sink = {})
        : HeadlessShell(std::move(sink))
    {
        if (auto prepared = ostley::app::prepare_headless(*this); !prepared) {
            std::fprintf(stderr, "the test shell could not be prepared: %s\n", prepared.error().message.c_str());
            std::abort();
        }
    }
};

class TableShell : public ostley::commands::HeadlessShell {
public:
    explicit TableShell(EventSink sink = {})
        : HeadlessShell(std::move(sink))
    {
        auto table = std::make_shared<ostley::commands::CommandTable>(ostley::app::build_command_table());
        if (auto managed = state().manage(std::move(table), "commands::CommandTable"); !managed) {
            std::fprintf(stderr, "the test shell could not be prepared: %s\n", managed.error().message.c_str());
            std::abort();
        }
    }
};
