#include "analysis/image_reading.h"
#include "analysis/task_images.h"
#include "commands/dispatcher.h"
#include "commands/registry.h"

namespace ostley::analysis {

using commands::arg;
using commands::Mode;

void register_commands(commands::CommandTable& table)
{
    // analysis/task_images.cpp
    table.add(commands::command("list_task_images", Mode::Sync, [](std::string const& cwd) { return collect_task_images(cwd); },
        arg<std::string>("cwd")));
    // analysis/image_reading.cpp
    table.add(commands::command("read_image_data_url", Mode::Sync,
        [](std::string const& cwd, std::string const& path) { return image_data_url(cwd, path); }, arg<std::string>("cwd"),
        arg<std::string>("path")));
    table.add(commands::command("read_image", Mode::Async, &read_screenshot, arg<std::string>("path")));

    // Commands whose bodies are not part of this build yet.
    for (auto const* name : {"codemap", "create_project", "read_artifact", "ui_evidence_thumbnails"})
        table.add(commands::stub(name, Mode::Sync));
    for (auto const* name : {"analyze_project", "arch_debug", "arch_head", "docs_list", "explain_profile", "export_doc", "export_png", "index_project", "list_task_artifacts", "manifest_confirm", "manifest_proposals", "manifest_show", "project_file", "project_file_open", "project_tree", "scaffold_project", "scan_workspace_map", "spec_answer", "spec_clarify", "spec_view"})
        table.add(commands::stub(name, Mode::Async));
}

}
