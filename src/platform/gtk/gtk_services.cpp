/*
 * Carries out what the shell asks of the desktop: file dialogs, opening links and files, showing
 * an item in the file manager, and the plain-text clipboard. Dialogs and clipboard work run on the
 * main thread; a clipboard read holds the calling thread until the answer is there. The opening
 * methods stay on the calling thread and report failure with the system's text when there is one.
 * open_url and open_file_by_name both pass check_opener_target before anything is launched.
 */
#include "platform/gtk/gtk_shell.h"

#include "platform/shell_policy.h"

#include <fmt/format.h>

namespace ostley::platform::gtk {

// Does not wait for the user. `done` runs on the main thread once the dialog is answered, and a
// cancelled dialog gives it an empty list.
void GtkShell::show_file_dialog(FileDialogOptions options, std::function<void(std::vector<std::string>)> done)
{
    run_on_main([this, options = std::move(options), done = std::move(done)]() mutable {
        GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
        char const* accept = "_Open";
        if (options.mode == FileDialogMode::OpenFolder) {
            action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
            accept = "_Select";
        } else if (options.mode == FileDialogMode::Save) {
            action = GTK_FILE_CHOOSER_ACTION_SAVE;
            accept = "_Save";
        }
        // An unknown label, or a window already gone, leaves the dialog without a parent instead
        // of failing.
        GtkWindow* parent = nullptr;
        if (auto it = m_windows.find(options.parent_label); it != m_windows.end())
            parent = GTK_WINDOW(it->second->window);
        GtkFileChooserNative* dialog
            = gtk_file_chooser_native_new(options.title.c_str(), parent, action, accept, "_Cancel");
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_select_multiple(chooser, options.mode == FileDialogMode::OpenFiles);
        if (!options.start_folder.empty())
            gtk_file_chooser_set_current_folder(chooser, options.start_folder.c_str());
        if (options.mode == FileDialogMode::Save) {
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            if (!options.default_name.empty())
                gtk_file_chooser_set_current_name(chooser, options.default_name.c_str());
        }
        for (auto const& filter : options.filters) {
            GtkFileFilter* file_filter = gtk_file_filter_new();
            gtk_file_filter_set_name(file_filter, filter.name.c_str());
            for (auto const& extension : filter.extensions)
                gtk_file_filter_add_pattern(file_filter, fmt::format("*.{}", extension).c_str());
            gtk_file_chooser_add_filter(chooser, file_filter); // takes the floating reference
        }

        // A signal carries one plain pointer, so the callback lives on the heap until the response
        // handler deletes it.
        auto* callback = new std::function<void(std::vector<std::string>)>(std::move(done));
        g_signal_connect(dialog, "response", as_callback([](GtkNativeDialog* native, gint response, gpointer data) {
            auto* callback = static_cast<std::function<void(std::vector<std::string>)>*>(data);
            std::vector<std::string> paths;
            if (response == GTK_RESPONSE_ACCEPT) {
                // The list and each name in it belong to the caller, hence the copies and the two
                // kinds of free.
                GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
                for (GSList* item = names; item; item = item->next) {
                    paths.emplace_back(static_cast<char*>(item->data));
                    g_free(item->data);
                }
                g_slist_free(names);
            }
            (*callback)(std::move(paths));
            delete callback;
            // GTK does not own native dialogs, so the reference from their creation has to last
            // until the answer and is dropped here.
            g_object_unref(native);
        }),
            callback);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    });
}

Result<void> GtkShell::open_url(std::string_view url)
{
    // Both checks come before the launch, and a refusal by either returns with nothing started.
    if (!opener_scope_allows(url))
        return fail(fmt::format("The opener does not open {}: only web, mail, phone and local-file links are allowed.", url));
    TRY(check_opener_target(url));
    std::string text(url);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
        std::string message = fmt::format("cannot open {}: {}", url, error ? error->message : "no program for it");
        g_clear_error(&error);
        return fail(message);
    }
    return {};
}

Result<void> GtkShell::open_file_by_name(std::string_view path)
{
    std::string text(path);
    char* uri = g_filename_to_uri(text.c_str(), nullptr, nullptr);
    if (!uri)
        return fail(fmt::format("cannot open {}: not a local file", path));
    std::string file_uri = uri;
    g_free(uri);
    TRY(check_opener_target(file_uri));
    // The type comes from the name alone: no bytes of the file are given to the guess.
    gboolean uncertain = FALSE;
    char* type = g_content_type_guess(text.c_str(), nullptr, 0, &uncertain);
    GAppInfo* app = type ? g_app_info_get_default_for_type(type, FALSE) : nullptr;
    g_free(type);
    if (!app)
        return fail(fmt::format("cannot open {}: no program for it", path));
    GFile* file = g_file_new_for_path(text.c_str());
    // A list of one item on the stack (data, next, previous), so only the file itself needs
    // releasing.
    GList files { file, nullptr, nullptr };
    GError* error = nullptr;
    bool launched = g_app_info_launch(app, &files, nullptr, &error);
    g_object_unref(file);
    g_object_unref(app);
    if (!launched) {
        std::string message = fmt::format("cannot open {}: {}", path, error ? error->message : "the program did not start");
        g_clear_error(&error);
        return fail(message);
    }
    return {};
}

Result<void> GtkShell::reveal_item(std::string_view path)
{
    std::string text(path);
    GFile* file = g_file_new_for_path(text.c_str());
    char* uri = g_file_get_uri(file);
    g_object_unref(file);
    std::string item_uri = uri;
    g_free(uri);

    // The file manager's own interface shows the item selected; without one, open its folder.
    GError* error = nullptr;
    // Without a session bus this attempt is skipped. The call waits at most 2000 ms for its reply,
    // and any reply that is not an error counts as shown.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        char const* items[] = { item_uri.c_str(), nullptr };
        GVariant* result = g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", items, ""), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
        g_object_unref(bus);
        if (result) {
            g_variant_unref(result);
            return {};
        }
        // The launch below reuses this variable, and GLib expects it to be null on the way in.
        g_clear_error(&error);
    }
    // For "/home/a/x.txt" this is "/home/a"; the item is not selected this way.
    char* folder = g_path_get_dirname(text.c_str());
    GFile* folder_file = g_file_new_for_path(folder);
    g_free(folder);
    char* folder_uri = g_file_get_uri(folder_file);
    g_object_unref(folder_file);
    bool opened = g_app_info_launch_default_for_uri(folder_uri, nullptr, &error);
    g_free(folder_uri);
    if (!opened) {
        std::string message = fmt::format("cannot show {}: {}", path, error ? error->message : "no file manager");
        g_clear_error(&error);
        return fail(message);
    }
    return {};
}

// Off the main thread this only queues the write, so success does not mean the clipboard has
// changed yet.
Result<void> GtkShell::set_clipboard_text(std::string text)
{
    run_on_main([text = std::move(text)] {
        GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        gtk_clipboard_set_text(clipboard, text.c_str(), gint(text.size()));
        // Asks a clipboard manager to keep the text, so that it can outlive the program.
        gtk_clipboard_store(clipboard);
    });
    return {};
}

std::optional<std::string> GtkShell::clipboard_text()
{
    return call_on_main<std::optional<std::string>>([]() -> std::optional<std::string> {
        // Runs the main loop while it waits for the clipboard's owner, so other events can be
        // handled before it returns.
        char* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
        if (!text)
            return std::nullopt;
        std::string copy(text);
        g_free(text);
        return copy;
    });
}

}
