#include "shell/shell_operations.h"

#include "platform/folder.h"

#include <future>

namespace ostley::shell {

namespace {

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
        return folder.empty() ? "/" : std::string(folder);
    }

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
        split_default_path(text_or_empty(default_path), options);
        // A folder dialog starts nowhere in particular when the default path names no folder.
        if (mode == platform::FileDialogMode::OpenFolder && !options.default_name.empty()) {
            options.start_folder.clear();
            options.default_name.clear();
        }
        return options;
    }

    json::Value run_file_dialog(platform::WebviewShell& shell, platform::FileDialogOptions options, bool multiple)
    {
        std::promise<std::vector<std::string>> chosen;
        auto answer = chosen.get_future();
        shell.show_file_dialog(std::move(options),
            [chosen = std::make_shared<std::promise<std::vector<std::string>>>(std::move(chosen))](
                std::vector<std::string> paths) { chosen->set_value(std::move(paths)); });
        auto paths = answer.get();
        if (paths.empty())
            return json::Value();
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
    if (!url || !url->is_string())
        return fail("Opening a link needs its URL.");
    return shell.open_url(url->as_string());
}

Result<void> relaunch(platform::WebviewShell& shell)
{
    return shell.restart();
}

Result<void> updater_unavailable()
{
    return fail("The updater is not available in this build.");
}

}
