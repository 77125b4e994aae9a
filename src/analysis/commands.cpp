#include "analysis/analyze.h"
#include "analysis/codemap.h"
#include "analysis/docs_list.h"
#include "analysis/image_reading.h"
#include "analysis/indexer.h"
#include "analysis/manifest_cmds.h"
#include "analysis/manifest_scan.h"
#include "analysis/project_tree.h"
#include "analysis/task_images.h"
#include "analysis/workspace_map.h"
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

    // analysis/project_tree.cpp, over the guarded view of analysis/ask_fs.cpp
    table.add(commands::command("project_file", Mode::Async, &read_project_file, arg<std::string>("root"), arg<std::string>("rel")));
    table.add(commands::command("project_tree", Mode::Async, &list_project_dir, arg<std::string>("root"), arg<std::string>("rel")));
    // analysis/docs_list.cpp
    table.add(commands::command("docs_list", Mode::Async, &list_decision_docs, arg<std::string>("root")));
    // analysis/indexer.cpp; an absent or null `indexDocs` counts as true.
    table.add(commands::command("index_project", Mode::Async,
        [](std::string const& cwd, std::string const& project, std::optional<bool> index_docs) {
            return build_project_index(cwd, project, index_docs.value_or(true));
        },
        arg<std::string>("cwd"), arg<std::string>("project"), arg<std::optional<bool>>("indexDocs")));
    // analysis/codemap.cpp
    table.add(commands::command("codemap", Mode::Sync, &run_codemap, arg<std::string>("projectPath"), arg<std::string>("mode")));
    // analysis/analyze.cpp
    table.add(commands::command("analyze_project", Mode::Async, [](std::string const& cwd) { return analyze_project_dir(cwd); },
        arg<std::string>("cwd")));
    // analysis/manifest_scan.cpp
    table.add(commands::command("arch_head", Mode::Async, &git_head_and_changes, arg<std::string>("cwd"), arg<std::string>("since")));

    // analysis/workspace_map.cpp, with the links of analysis/repo_links.cpp
    table.add(commands::command("scan_workspace_map", Mode::Async,
        [](std::string const& cwd, std::shared_ptr<WorkspaceScanCache> cache) { return build_workspace_map(cwd, cache.get()); },
        arg<std::string>("cwd"), commands::state<WorkspaceScanCache>("cache")));
    // analysis/manifest_cmds.cpp
    table.add(commands::command("manifest_show", Mode::Async,
        [](std::reference_wrapper<platform::WebviewShell> app, std::string const& cwd) {
            return run_manifest_command(app.get().resource_folder(), cwd, ManifestShow {});
        },
        commands::app(), arg<std::string>("cwd")));
    table.add(commands::command("manifest_proposals", Mode::Async,
        [](std::reference_wrapper<platform::WebviewShell> app, std::string const& cwd) {
            return run_manifest_command(app.get().resource_folder(), cwd, ManifestProposals {});
        },
        commands::app(), arg<std::string>("cwd")));
    table.add(commands::command("manifest_confirm", Mode::Async,
        [](std::reference_wrapper<platform::WebviewShell> app, std::string const& cwd, std::string const& field) {
            return run_manifest_command(app.get().resource_folder(), cwd, ManifestConfirm { field });
        },
        commands::app(), arg<std::string>("cwd"), arg<std::string>("field")));

    // Commands whose bodies are not part of this build yet.
    for (auto const* name : { "create_project", "read_artifact", "ui_evidence_thumbnails" })
        table.add(commands::stub(name, Mode::Sync));
    for (auto const* name : { "arch_debug", "explain_profile", "export_doc", "export_png", "list_task_artifacts",
             "project_file_open", "scaffold_project", "spec_answer", "spec_clarify", "spec_view" })
        table.add(commands::stub(name, Mode::Async));
}

}
