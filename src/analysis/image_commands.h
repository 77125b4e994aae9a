#pragma once

namespace ostley::commands {
class CommandTable;
}

namespace ostley::analysis {

// `list_task_images`, `read_image_data_url` and `read_image`.
void register_image_commands(commands::CommandTable& table);

}
