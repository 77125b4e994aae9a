// A stand-in command table: enough for the shell's round trip to be exercised until the real one lands.

#include "app/command_table.h"

#include "json/reader.h"
#include "shell/nav_guard.h"

#include <fmt/format.h>

#include <thread>

namespace ostley::app {

void dispatch_command(platform::CommandCall call)
{
    if (call.name == "ping") {
        call.reply(true, "\"pong\"");
    } else if (call.name == "ping_async") {
        std::thread([reply = std::move(call.reply)] { reply(true, "\"pong\""); }).detach();
    } else if (call.name == "nav_guard_frame") {
        auto args = json::parse(call.args_json);
        if (!args || !args->is_object()) {
            call.reply(false, "invalid args `open` for command `nav_guard_frame`: command nav_guard_frame missing required key open");
            return;
        }
        auto const* open = args->find("open");
        if (!open || !open->is_bool()) {
            call.reply(false, "invalid args `open` for command `nav_guard_frame`: invalid type");
            return;
        }
        shell::note_framed_page(call.window_label, open->as_bool());
        call.reply(true, "null");
    } else {
        call.reply(false, fmt::format("Command {} not found", call.name));
    }
}

}
