#include "commands/dispatcher.h"
#include "commands/registry.h"

namespace ostley::analysis {

using commands::Mode;

void register_commands(commands::CommandTable& table)
{
    // Commands whose bodies are not part of this build yet.
    for (auto const* name : {"codemap", "create_project", "list_task_images", "read_artifact", "read_image_data_url", "ui_evidence_thumbnails"})
        table.add(commands::stub(name, Mode::Sync));
    for (auto const* name : {"analyze_project", "arch_debug", "arch_head", "docs_list", "explain_profile", "export_doc", "export_png", "index_project", "list_task_artifacts", "manifest_confirm", "manifest_proposals", "manifest_show", "project_file", "project_file_open", "project_tree", "read_image", "scaffold_project", "scan_workspace_map", "spec_answer", "spec_clarify", "spec_view"})
        table.add(commands::stub(name, Mode::Async));
}

}
