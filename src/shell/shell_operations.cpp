/*
 * Turns a page's loosely typed JSON arguments into strings, flags and dialog options, then hands
 * the work to the webview shell or the updater functions. Both dialog operations share one path:
 * options are built from the arguments, the dialog is shown, and the calling thread blocks until
 * the callback delivers the chosen paths. Relaunching first looks for an updated executable to
 * spawn and otherwise falls back to the shell's own restart. Nothing is kept here between calls.
 */
#include "shell/shell_operations.h"

#include "platform/folder.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/read_file.h"
#include "platform/single_instance.h"
#include "platform/this_process.h"
#include "shell/update_check.h"
#include "shell/update_install.h"
#include "shell/update_signature.h"

#include <fmt/format.h>

#include <future>

namespace ostley::shell {

namespace {

    // An absent value and one that is not a string both become "", so callers that test for empty
    // cannot tell these from a page that really sent "".
    std::string text_or_empty(OptionalValue const& value)
    {
        return value && value->is_string() ? value->as_string() : std::string();
    }

    bool flag_or_false(OptionalValue const& value)
    {
        return value && value->bool_or(false);
    }

    // Filters without a usable extension are left out; extensions that are not texts are skipped.
    std::vector<platform::FileFilter> dialog_filters(OptionalValue const& filters)
    {
        std::vector<platform::FileFilter> kept;
        if (!filters || !filters->is_array())
            return kept;
        // For example, extensions ["png", 7] keep the filter with "png" alone, while [7] leaves
        // the list empty and drops the whole filter. A missing name does not drop it; the name
        // just stays empty.
        for (auto const& item : filters->as_array()) {
            platform::FileFilter filter;
            if (auto const* name = item.find("name"))
                filter.name = name->string_or("");
            if (auto const* extensions = item.find("extensions"); extensions && extensions->is_array()) {
                for (auto const& extension : extensions->as_array()) {
                    if (extension.is_string())
                        filter.extensions.push_back(extension.as_string());
                }
            }
            if (!filter.extensions.empty())
                kept.push_back(std::move(filter));
        }
        return kept;
    }

    // The last component of a path, trailing slashes aside ("/" for the root, "." for nothing).
    std::string base_name(std::string_view path)
    {
        // Stopping at one character keeps the root recognisable: "/a/b//" shrinks to "/a/b" and
        // gives "b", while "//" shrinks to "/" and not to nothing.
        while (path.size() > 1 && path.back() == '/')
            path.remove_suffix(1);
        if (path.empty())
            return ".";
        if (path == "/")
            return "/";
        auto slash = path.rfind('/');
        return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
    }

    // Everything before the last component, without the slashes between ("." when there is none).
    std::string folder_name(std::string_view path)
    {
        auto slash = path.rfind('/');
        if (slash == std::string_view::npos)
            return ".";
        auto folder = path.substr(0, slash);
        while (!folder.empty() && folder.back() == '/')
            folder.remove_suffix(1);
        // An empty rest means that only slashes stood before the last component, so "/notes.txt"
        // gives "/".
        return folder.empty() ? "/" : std::string(folder);
    }

    // An existing folder becomes the start folder with no name offered. Otherwise
    // "/home/u/new.txt" gives the start folder "/home/u" and the name "new.txt", and a relative
    // "new.txt" gives the name alone, leaving the start folder unset.
    void split_default_path(std::string const& path, platform::FileDialogOptions& options)
    {
        if (path.empty())
            return;
        if (platform::is_folder(path)) {
            options.start_folder = path;
            return;
        }
        if (path.starts_with('/'))
            options.start_folder = folder_name(path);
        options.default_name = base_name(path);
    }

    platform::FileDialogOptions dialog_options(std::string const& parent_label, platform::FileDialogMode mode,
        OptionalValue const& title, OptionalValue const& filters, OptionalValue const& default_path)
    {
        platform::FileDialogOptions options;
        options.mode = mode;
        options.parent_label = parent_label;
        options.title = text_or_empty(title);
        options.filters = dialog_filters(filters);
        // Must come before the check below, which reads a non-empty default name as the sign that
        // the path named no existing folder.
        split_default_path(text_or_empty(default_path), options);
        // A folder dialog starts nowhere in particular when the default path names no folder.
        if (mode == platform::FileDialogMode::OpenFolder && !options.default_name.empty()) {
            options.start_folder.clear();
            options.default_name.clear();
        }
        return options;
    }

    // Blocks the calling thread until the dialog's callback has run, so that callback must be able
    // to run on another thread. An empty list of paths means cancelled and becomes null.
    json::Value run_file_dialog(platform::WebviewShell& shell, platform::FileDialogOptions options, bool multiple)
    {
        std::promise<std::vector<std::string>> chosen;
        auto answer = chosen.get_future();
        // A promise can only be moved, so it sits behind a shared pointer to keep the callback
        // copyable. The callback may run only once: a second set_value would throw.
        shell.show_file_dialog(std::move(options),
            [chosen = std::make_shared<std::promise<std::vector<std::string>>>(std::move(chosen))](
                std::vector<std::string> paths) { chosen->set_value(std::move(paths)); });
        auto paths = answer.get();
        if (paths.empty())
            return json::Value();
        // The shape of the answer follows what the page asked for, not how many paths came back:
        // with `multiple` set, a single choice is still a list of one.
        if (!multiple)
            return json::Value(std::move(paths.front()));
        json::Array list;
        for (auto& path : paths)
            list.emplace_back(std::move(path));
        return json::Value(std::move(list));
    }

}

AppInfo app_info(platform::WebviewShell& shell)
{
    return AppInfo { shell.product_name(), shell.version(), shell.identifier() };
}

Result<void> emit_page_event(platform::WebviewShell& shell, OptionalValue const& event, std::string payload_json)
{
    // A missing name, or one that is not a string, fails here like an empty one, before anything
    // is emitted.
    auto name = text_or_empty(event);
    if (name.empty())
        return fail("An event needs a name.");
    shell.emit(name, std::move(payload_json));
    return {};
}

std::vector<std::string> list_windows(platform::WebviewShell& shell)
{
    return shell.window_labels();
}

void close_calling_window(platform::WebviewShell& shell, commands::WindowLabel window)
{
    // A window that went away meanwhile is closed already.
    (void)shell.close_window(window.label);
}

void set_window_theme(platform::WebviewShell& shell, OptionalValue const& theme)
{
    auto word = text_or_empty(theme);
    shell.set_theme(word == "dark" ? platform::Theme::Dark : word == "light" ? platform::Theme::Light : platform::Theme::System);
}

json::Value show_open_dialog(platform::WebviewShell& shell, commands::WindowLabel window, OptionalValue const& title,
    OptionalValue const& filters, OptionalValue const& directory, OptionalValue const& multiple,
    OptionalValue const& default_path)
{
    bool several = flag_or_false(multiple);
    // `directory` wins over `multiple` for the mode, but `several` still shapes the answer: with
    // both set, a folder dialog opens and its one folder comes back in a list.
    auto mode = flag_or_false(directory) ? platform::FileDialogMode::OpenFolder
        : several                        ? platform::FileDialogMode::OpenFiles
                                         : platform::FileDialogMode::OpenFile;
    return run_file_dialog(shell, dialog_options(window.label, mode, title, filters, default_path), several);
}

json::Value show_save_dialog(platform::WebviewShell& shell, commands::WindowLabel window, OptionalValue const& title,
    OptionalValue const& filters, OptionalValue const& default_path)
{
    return run_file_dialog(
        shell, dialog_options(window.label, platform::FileDialogMode::Save, title, filters, default_path), false);
}

Result<void> open_url_for_page(platform::WebviewShell& shell, OptionalValue const& url)
{
    // Checked directly and not through text_or_empty, so only a missing or non-string URL is
    // refused here; an empty string still goes to the shell, whose result is returned.
    if (!url || !url->is_string())
        return fail("Opening a link needs its URL.");
    return shell.open_url(url->as_string());
}

namespace {

    // This process's arguments after the program name.
    std::vector<std::string> own_arguments()
    {
        // The kernel ends each argument with a NUL byte. "app\0-x\0" is cut at 3 and 6 into "app"
        // and "-x", and the loop stops when start reaches 7. Empty arguments survive as empty
        // strings. If the read fails, the new copy is started without arguments.
        auto all = platform::read_whole_file("/proc/self/cmdline", 1024 * 1024).value_or(std::string());
        std::vector<std::string> args;
        std::size_t start = 0;
        while (start < all.size()) {
            auto end = all.find('\0', start);
            if (end == std::string::npos)
                end = all.size();
            args.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        if (!args.empty())
            args.erase(args.begin());
        return args;
    }

    // Starts `program` to take this copy's place, as the shell's own restart starts this program.
    Result<void> start_in_place(platform::WebviewShell& shell, std::filesystem::path const& program)
    {
        platform::SpawnSpec spec;
        spec.program = program.string();
        spec.args = own_arguments();
        spec.env = platform::current_environment();
        // Hands the new process this one's id under the restart variable, on top of the inherited
        // environment.
        spec.env.push_back(fmt::format("{}={}", platform::restart_variable, platform::this_process_id()));
        spec.stdin_mode = platform::Stdio::Null;
        spec.stdout_mode = platform::Stdio::Inherit;
        spec.stderr_mode = platform::Stdio::Inherit;
        // Spawning comes before the exit request: if it fails, the error is returned and this copy
        // keeps running.
        TRY(platform::spawn(spec));
        shell.request_exit(0);
        return {};
    }

}

Result<void> relaunch(platform::WebviewShell& shell)
{
    // When the executable's path cannot be found, or there is no other target to start, control
    // falls through to the shell's restart.
    if (auto own = platform::executable_path()) {
        if (auto updated = relaunch_target(*own))
            return start_in_place(shell, *updated);
    }
    return shell.restart();
}

Result<json::Value> check_for_update(platform::WebviewShell& shell)
{
    // The key is parsed before any request for a release, so a bad key ends the check with its
    // error and nothing is fetched.
    auto settings = configured_updater_settings();
    // A build that could not check a release's signature offers none.
    TRY(read_minisign_key(settings.public_key));
    auto release = TRY(fetch_newer_release(settings, shell.version()));
    if (!release)
        return json::Value();
    return offer_answer(*release, shell.version());
}

Result<void> install_offered_update(platform::WebviewShell& shell, OptionalValue const& version)
{
    auto offered = text_or_empty(version);
    if (offered.empty())
        return fail("Installing an update needs the offered version.");
    // The progress callback holds the shell by reference, so the shell must outlive the install.
    // An unknown executable path is passed on as an empty path and not refused here.
    InstallRequest request {
        .settings = configured_updater_settings(),
        .current_version = shell.version(),
        .version = offered,
        .executable = platform::executable_path().value_or(std::filesystem::path()),
        .progress = [&shell](std::string payload) { shell.emit("update-progress", std::move(payload)); },
        .at_step = {},
    };
    return install_update(request);
}

}
