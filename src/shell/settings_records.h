#pragma once

// The user's settings, ~/.nestrel/ostley/settings.json, also the argument and result of the
// settings commands.

#include "json/record.h"

#include <cstdint>

namespace ostley::shell {

struct Settings {
    bool stop_on_quit { false }; // quitting stops the running tasks
    bool notifications { true }; // task notifications are shown
    std::uint64_t wake_recovery_s { 15 }; // stored for the page only
    std::uint64_t network_pause_s { 120 }; // handed to the agent as NESTREL_NETWORK_PAUSE_S
};

}

template<> struct ostley::json::Describe<ostley::shell::Settings> {
    using S = ostley::shell::Settings;
    static constexpr std::string_view name = "Settings";
    static constexpr auto fields = std::tuple {
        field("stopOnQuit", &S::stop_on_quit, { .missing = Missing::Default }),
        field("notifications", &S::notifications, { .missing = Missing::Default }),
        field("wakeRecoveryS", &S::wake_recovery_s, { .missing = Missing::Default }),
        field("networkPauseS", &S::network_pause_s, { .missing = Missing::Default }),
    };
};
