/*
 * Fills the command table with the analysis commands, so that a request by name reaches its C++
 * function. Each entry gives a name, a mode, a handler and the sources of the handler's arguments:
 * named request fields, the application shell, the calling window or shared state. The lambdas
 * only adapt, by unpacking the shell, filling in a default or making a dialog, and leave the work
 * to the function they call. The one for codemap can also end early, when consent is lacking.
 */
#include "analysis/analyze.h"
#include "analysis/artifact_list.h"
#include "analysis/artifacts.h"
#include "analysis/codemap.h"
#include "analysis/debug_view.h"
#include "analysis/docs_list.h"
#include "analysis/evidence_thumbs.h"
#include "analysis/export_doc.h"
#include "analysis/file_open.h"
#include "analysis/image_reading.h"
#include "analysis/indexer.h"
#include "analysis/manifest_cmds.h"
#include "analysis/manifest_scan.h"
#include "analysis/profile_actions.h"
#include "analysis/project_tree.h"
#include "analysis/scaffold.h"
#include "analysis/spec_cmds.h"
#include "analysis/task_images.h"
#include "analysis/workspace_map.h"
#include "commands/dispatcher.h"
#include "commands/registry.h"
#include "shell/projects_store.h"
#include "tasks/task_runtime.h"

namespace ostley::analysis {

using commands::arg;
using commands::Mode;

// The sources after a handler must stand in the order of its parameters. Several handlers take two
// or more strings in a row, so swapping cwd and path would still compile and send each value to
// the wrong place. The quoted field names are what a request carries, such as taskId, and need not
// match C++ names such as task_id.
void register_commands(commands::CommandTable& table)
{
    // analysis/task_images.cpp
    table.add(commands::command("list_task_images", Mode::Sync, [](std::string const& cwd) { return collect_task_images(cwd); },
        arg<std::string>("cwd")));
    // analysis/image_reading.cpp
    table.add(commands::command("read_image_data_url", Mode::Sync,
        [](std::string const& cwd, std::string const& path) { return image_data_url(cwd, path); }, arg<std::string>("cwd"),
        arg<std::string>("path")));
    // A function whose parameters already line up with the request fields can be given by address;
    // a lambda is needed where something has to be supplied or converted.
    table.add(commands::command("read_image", Mode::Async, &read_screenshot, arg<std::string>("path")));

    // analysis/project_tree.cpp, over the guarded view of analysis/ask_fs.cpp
    table.add(commands::command("project_file", Mode::Async, &read_project_file, arg<std::string>("root"), arg<std::string>("rel")));
    table.add(commands::command("project_tree", Mode::Async, &list_project_dir, arg<std::string>("root"), arg<std::string>("rel")));
    // analysis/docs_list.cpp
    table.add(commands::command("docs_list", Mode::Async, &list_decision_docs, arg<std::string>("root")));
    // analysis/indexer.cpp; an absent or null `indexDocs` counts as true.
    table.add(commands::command("index_project", Mode::Async,
        [](std::string const& cwd, std::string const& project, std::optional<bool> index_docs) {
            // Only an explicit false reaches build_project_index as false.
            return build_project_index(cwd, project, index_docs.value_or(true));
        },
        arg<std::string>("cwd"), arg<std::string>("project"), arg<std::optional<bool>>("indexDocs")));
    // analysis/codemap.cpp. The maker's code-index tool gets the project only once the user said yes
    // to its code going to the code index, as `index_project` does.
    table.add(commands::command("codemap", Mode::Sync,
        [](std::string const& project_path, std::string const& mode) -> Result<std::string> {
            // The inner step fetches the consent for this project, the outer one judges it; a
            // failure of either returns here, before a process is started.
            TRY(check_upload_consent(TRY(shell::upload_consent(project_path)), true, false));
            // The command is Sync, so it holds the serial command thread while the tool runs, up
            // to 120 s with the default limit.
            return run_codemap(project_path, mode);
        },
        arg<std::string>("projectPath"), arg<std::string>("mode")));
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
            // The wrapper refers to the running shell without copying it. The resource folder is
            // asked for on each call, and the type of the last argument, here the empty
            // ManifestShow, tells run_manifest_command what to do.
            return run_manifest_command(app.get().resource_folder(), cwd, ManifestShow {});
        },
        commands::app(), arg<std::string>("cwd")));
    table.add(commands::command("manifest_proposals", Mode::Async,
        [](std::reference_wrapper<platform::WebviewShell> app, std::string const& cwd) {
            // Differs from manifest_show in the request type alone, which again carries no data.
            return run_manifest_command(app.get().resource_folder(), cwd, ManifestProposals {});
        },
        commands::app(), arg<std::string>("cwd")));
    table.add(commands::command("manifest_confirm", Mode::Async,
        [](std::reference_wrapper<platform::WebviewShell> app, std::string const& cwd, std::string const& field) {
            // Unlike the two requests above, this one carries data: the field named by the caller.
            return run_manifest_command(app.get().resource_folder(), cwd, ManifestConfirm { field });
        },
        commands::app(), arg<std::string>("cwd"), arg<std::string>("field")));

    // analysis/debug_view.cpp
    table.add(commands::command("arch_debug", Mode::Async,
        [](std::reference_wrapper<platform::WebviewShell> app, std::string const& cwd, std::string const& symptom) {
            // The symptom is passed on untrimmed, since run_debug_view trims it and refuses an
            // empty, multi-line or overlong one with a text of its own.
            return run_debug_view(app.get().resource_folder(), cwd, symptom);
        },
        commands::app(), arg<std::string>("cwd"), arg<std::string>("symptom")));
    // analysis/spec_cmds.cpp
    table.add(commands::command("spec_view", Mode::Async,
        [](std::reference_wrapper<platform::WebviewShell> app, std::string const& cwd, std::optional<std::string> const& target) {
            // An absent target arrives as an empty optional and is passed on as such, so what no
            // target means is decided in spec_view.
            return spec_view(app.get().resource_folder(), cwd, target);
        },
        commands::app(), arg<std::string>("cwd"), arg<std::optional<std::string>>("target")));
    table.add(commands::command("spec_answer", Mode::Async,
        [](std::reference_wrapper<platform::WebviewShell> app, std::string const& cwd, std::string const& flow_id, std::string const& answer) {
            return spec_answer(app.get().resource_folder(), cwd, flow_id, answer);
        },
        commands::app(), arg<std::string>("cwd"), arg<std::string>("flowId"), arg<std::string>("answer")));
    // Four strings follow the shell here, so the order cwd, flowId, qid, answer has to agree in
    // three places: the parameters, the call and the field list.
    table.add(commands::command("spec_clarify", Mode::Async,
        [](std::reference_wrapper<platform::WebviewShell> app, std::string const& cwd, std::string const& flow_id, std::string const& qid,
            std::string const& answer) { return spec_clarify(app.get().resource_folder(), cwd, flow_id, qid, answer); },
        commands::app(), arg<std::string>("cwd"), arg<std::string>("flowId"), arg<std::string>("qid"), arg<std::string>("answer")));
    // analysis/profile_actions.cpp
    table.add(commands::command("explain_profile", Mode::Async,
        [](std::reference_wrapper<platform::WebviewShell> app, std::vector<std::string> const& args) {
            // There is no cwd field here: whatever the function needs from the request has to be
            // in args.
            return explain_profile(app.get().resource_folder(), args);
        },
        commands::app(), arg<std::vector<std::string>>("args")));
    // analysis/scaffold.cpp
    table.add(commands::command("create_project", Mode::Sync, &create_project_folder, arg<std::string>("parent"), arg<std::string>("name")));
    table.add(commands::command("scaffold_project", Mode::Async, &scaffold_specs, arg<std::string>("cwd")));
    // analysis/artifact_list.cpp and analysis/artifacts.cpp
    table.add(commands::command("list_task_artifacts", Mode::Async,
        [](std::shared_ptr<tasks::TaskRuntime> const& runtime, std::string const& cwd, std::optional<std::vector<std::string>> const& touched,
            std::optional<std::string> const& task_id) { return list_task_artifacts_body(runtime->live_tasks, cwd, touched, task_id); },
        commands::state<tasks::TaskRuntime>("runtime"), arg<std::string>("cwd"), arg<std::optional<std::vector<std::string>>>("touched"),
        arg<std::optional<std::string>>("taskId")));
    // Being Sync, a Word document can hold the serial command thread through both converters in
    // turn: up to 60 s for pandoc and then 120 s for soffice, 180 s together.
    table.add(commands::command("read_artifact", Mode::Sync, &preview_artifact, arg<std::string>("cwd"), arg<std::string>("path")));

    // analysis/evidence_thumbs.cpp
    table.add(commands::command("ui_evidence_thumbnails", Mode::Sync, &list_evidence_screenshots, arg<std::string>("cwd"),
        arg<std::string>("flowId"), arg<std::vector<std::string>>("ids")));
    // analysis/file_open.cpp
    table.add(commands::command("project_file_open", Mode::Async,
        [](std::reference_wrapper<platform::WebviewShell> app, std::string const& cwd, std::string const& path) {
            // This call takes the shell itself, where the handlers above pass on its resource
            // folder.
            return open_project_file(app.get(), cwd, path);
        },
        commands::app(), arg<std::string>("cwd"), arg<std::string>("path")));
    // analysis/export_doc.cpp; a path outside the project is asked of the user in the save dialog.
    table.add(commands::command("export_doc", Mode::Async,
        [](std::reference_wrapper<platform::WebviewShell> app, commands::WindowLabel window, std::string const& root, Kind kind,
            std::string const& path, std::string const& content, bool overwrite) {
            // The save dialog is made for the window given by commands::window(), not for one
            // named in a request field.
            return export_document(root, kind, path, content, overwrite, save_dialog_of(app.get(), window.label));
        },
        commands::app(), commands::window(), arg<std::string>("root"), arg<Kind>("kind"), arg<std::string>("path"),
        arg<std::string>("content"), arg<bool>("overwrite")));
    table.add(commands::command("export_png", Mode::Async,
        [](std::reference_wrapper<platform::WebviewShell> app, commands::WindowLabel window, std::string const& root, std::string const& path,
            std::string const& data, bool overwrite) {
            // Pairs the shell with the window label as export_doc does, but has no kind field, as
            // the function called settles the format.
            return export_png_image(root, path, data, overwrite, save_dialog_of(app.get(), window.label));
        },
        commands::app(), commands::window(), arg<std::string>("root"), arg<std::string>("path"), arg<std::string>("data"),
        arg<bool>("overwrite")));
}

}
