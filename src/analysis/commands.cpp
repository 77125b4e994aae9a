#include "analysis/image_commands.h"
#include "commands/dispatcher.h"
#include "commands/registry.h"

namespace ostley::analysis {

using commands::Mode;

void register_commands(commands::CommandTable& table)
{
    register_image_commands(table);

    // Commands whose bodies are not part of this build yet.
    for (auto const* name : {"codemap", "create_project", "read_artifact", "ui_evidence_thumbnails"})
        table.add(commands::stub(name, Mode::Sync));
    for (auto const* name : {"analyze_project", "arch_debug", "arch_head", "docs_list", "explain_profile", "export_doc", "export_png", "index_project", "list_task_artifacts", "manifest_confirm", "manifest_proposals", "manifest_show", "project_file", "project_file_open", "project_tree", "scaffold_project", "scan_workspace_map", "spec_answer", "spec_clarify", "spec_view"})
        table.add(commands::stub(name, Mode::Async));
}

}
