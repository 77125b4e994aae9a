#include "analysis/image_commands.h"

#include "analysis/image_reading.h"
#include "analysis/task_images.h"
#include "commands/dispatcher.h"

#include <fmt/format.h>

namespace ostley::analysis {

namespace {

    // The inspect card's screenshot may have been written anywhere by the agent, so the path is
    // not tied to a folder; but it must be a whole path, never one read against our own folder.
    Result<std::string> read_screenshot(std::string const& path)
    {
        if (!path.starts_with('/'))
            return fail(fmt::format("not an absolute image path: {}", path));
        return read_image_file(path);
    }

}

void register_image_commands(commands::CommandTable& table)
{
    using commands::arg;
    using commands::Mode;
    table.add(commands::command("list_task_images", Mode::Sync,
        [](std::string const& cwd) { return collect_task_images(cwd); },
        arg<std::string>("cwd")));
    table.add(commands::command("read_image_data_url", Mode::Sync,
        [](std::string const& cwd, std::string const& path) { return image_data_url(cwd, path); },
        arg<std::string>("cwd"), arg<std::string>("path")));
    table.add(commands::command("read_image", Mode::Async, &read_screenshot, arg<std::string>("path")));
}

}
