#include "platform/gtk/gtk_shell.h"

#include "json/writer.h"
#include "platform/shell_policy.h"

#include <fmt/format.h>

#include <atomic>

namespace ostley::platform::gtk {

namespace {

// Settles one page call. The last copy of an unsettled reply rejects the call, so a dropped command
// never leaves the page's promise pending.
class PageReply {
public:
    PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : m_reply(webkit_script_message_reply_ref(reply))
        , m_context(GObjectPtr<JSCContext>::ref(context))
    {
    }
    ~PageReply()
    {
        if (!m_settled.exchange(true))
            settle_now(false, "The command ended without an answer.");
        auto* reply = m_reply;
        auto* context = m_context.get();
        if (context)
            g_object_ref(context);
        run_on_main([reply, context] {
            webkit_script_message_reply_unref(reply);
            if (context)
                g_object_unref(context);
        });
    }
    PageReply(PageReply const&) = delete;
    PageReply& operator=(PageReply const&) = delete;

    void settle(bool ok, std::string text)
    {
        if (m_settled.exchange(true))
            return;
        settle_now(ok, std::move(text));
    }

private:
    void settle_now(bool ok, std::string text)
    {
        auto* reply = webkit_script_message_reply_ref(m_reply);
        JSCContext* context = m_context.get();
        g_object_ref(context);
        run_on_main([reply, context, ok, text = std::move(text)] {
            if (ok) {
                JSCValue* value = jsc_value_new_string(context, text.c_str());
                webkit_script_message_reply_return_value(reply, value);
                g_object_unref(value);
            } else {
                webkit_script_message_reply_return_error_message(reply, text.c_str());
            }
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    WebKitScriptMessageReply* m_reply;
    GObjectPtr<JSCContext> m_context;
    std::atomic<bool> m_settled { false };
};

std::optional<std::string> string_property(JSCValue* object, char const* name)
{
    if (!object || !jsc_value_is_object(object))
        return std::nullopt;
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::optional<std::string> text;
    if (value && jsc_value_is_string(value)) {
        char* raw = jsc_value_to_string(value);
        text = raw;
        g_free(raw);
    }
    if (value)
        g_object_unref(value);
    return text;
}

std::optional<bool> bool_property(JSCValue* object, char const* name)
{
    if (!object || !jsc_value_is_object(object))
        return std::nullopt;
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::optional<bool> flag;
    if (value && jsc_value_is_boolean(value))
        flag = jsc_value_to_boolean(value);
    if (value)
        g_object_unref(value);
    return flag;
}

// The property as JSON text; "null" when absent or not expressible in JSON.
std::string json_property(JSCValue* object, char const* name)
{
    if (!object || !jsc_value_is_object(object))
        return "null";
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::string text = "null";
    if (value && !jsc_value_is_undefined(value)) {
        if (char* json = jsc_value_to_json(value, 0)) {
            text = json;
            g_free(json);
        }
    }
    if (value)
        g_object_unref(value);
    return text;
}

std::vector<FileFilter> filters_property(JSCValue* object)
{
    std::vector<FileFilter> filters;
    if (!object || !jsc_value_is_object(object))
        return filters;
    JSCValue* list = jsc_value_object_get_property(object, "filters");
    if (list && jsc_value_is_array(list)) {
        JSCValue* length_value = jsc_value_object_get_property(list, "length");
        int length = jsc_value_to_int32(length_value);
        g_object_unref(length_value);
        for (int i = 0; i < length; ++i) {
            JSCValue* item = jsc_value_object_get_property_at_index(list, guint(i));
            FileFilter filter;
            filter.name = string_property(item, "name").value_or("");
            JSCValue* extensions = jsc_value_object_get_property(item, "extensions");
            if (extensions && jsc_value_is_array(extensions)) {
                JSCValue* count_value = jsc_value_object_get_property(extensions, "length");
                int count = jsc_value_to_int32(count_value);
                g_object_unref(count_value);
                for (int j = 0; j < count; ++j) {
                    JSCValue* extension = jsc_value_object_get_property_at_index(extensions, guint(j));
                    if (jsc_value_is_string(extension)) {
                        char* raw = jsc_value_to_string(extension);
                        filter.extensions.emplace_back(raw);
                        g_free(raw);
                    }
                    g_object_unref(extension);
                }
            }
            if (extensions)
                g_object_unref(extensions);
            if (!filter.extensions.empty())
                filters.push_back(std::move(filter));
            g_object_unref(item);
        }
    }
    if (list)
        g_object_unref(list);
    return filters;
}

std::string json_text(std::string_view text)
{
    std::string out;
    json::append_escaped(out, text);
    return out;
}

std::string paths_answer(std::vector<std::string> const& paths, bool multiple)
{
    if (paths.empty())
        return "null";
    if (!multiple)
        return json_text(paths.front());
    json::Writer writer;
    writer.begin_array();
    for (auto const& path : paths)
        writer.string(path);
    writer.end_array();
    return writer.take();
}

void split_default_path(std::string const& path, FileDialogOptions& options)
{
    if (path.empty())
        return;
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
        options.start_folder = path;
        return;
    }
    char* folder = g_path_get_dirname(path.c_str());
    char* name = g_path_get_basename(path.c_str());
    if (g_path_is_absolute(path.c_str()))
        options.start_folder = folder;
    options.default_name = name;
    g_free(folder);
    g_free(name);
}

}

void GtkShell::handle_script_message(ShellWindow& window, JSCValue* message, WebKitScriptMessageReply* reply)
{
    auto state = std::make_shared<PageReply>(reply, jsc_value_get_context(message));
    auto answer = [state](bool ok, std::string text) { state->settle(ok, std::move(text)); };

    // Only the bridge of the app's own top-level page knows this window's token; framed pages and
    // pages of other origins reach the handler without it.
    char const* current = webkit_web_view_get_uri(window.view);
    bool own_page = current && g_str_has_prefix(current, (app_origin() + "/").c_str());
    if (string_property(message, "token") != window.token || !own_page) {
        fmt::print(stderr, "[shell] {}: refused a command call that did not come from the app's own page\n",
            window.label);
        answer(false, "Commands are accepted only from the app's own page.");
        return;
    }
    auto name = string_property(message, "cmd");
    if (!name || name->empty()) {
        answer(false, "A command call needs a command name.");
        return;
    }

    JSCValue* args = jsc_value_object_get_property(message, "args");
    if (run_shell_operation(window, *name, args, answer)) {
        g_object_unref(args);
        return;
    }
    std::string args_json = "{}";
    if (args && !jsc_value_is_undefined(args) && !jsc_value_is_null(args)) {
        if (char* json = jsc_value_to_json(args, 0)) {
            args_json = json;
            g_free(json);
        }
    }
    g_object_unref(args);

    if (!m_setup.command_handler) {
        answer(false, fmt::format("Command {} not found", *name));
        return;
    }
    m_setup.command_handler(CommandCall { *name, std::move(args_json), window.label, answer });
}

bool GtkShell::run_shell_operation(ShellWindow& window, std::string const& name, JSCValue* args,
    std::function<void(bool, std::string)> const& reply)
{
    if (!name.starts_with("shell_"))
        return false;
    if (!window_has_grants(window.label)) {
        reply(false, fmt::format("The window {} may not use {}.", window.label, name));
        return true;
    }

    if (name == "shell_app_info") {
        json::Writer writer;
        writer.begin_object();
        writer.key("name");
        writer.string(m_setup.product_name);
        writer.key("version");
        writer.string(m_setup.version);
        writer.key("identifier");
        writer.string(m_setup.identifier);
        writer.end_object();
        reply(true, writer.take());
    } else if (name == "shell_emit_event") {
        auto event = string_property(args, "event");
        if (!event || event->empty()) {
            reply(false, "An event needs a name.");
            return true;
        }
        emit(*event, json_property(args, "payload"));
        reply(true, "null");
    } else if (name == "shell_window_list") {
        json::Writer writer;
        writer.begin_array();
        for (auto const& [label, other] : m_windows)
            writer.string(label);
        writer.end_array();
        reply(true, writer.take());
    } else if (name == "shell_window_close") {
        gtk_window_close(GTK_WINDOW(window.window));
        reply(true, "null");
    } else if (name == "shell_window_set_theme") {
        auto theme = string_property(args, "theme");
        set_theme(theme == "dark" ? Theme::Dark : theme == "light" ? Theme::Light : Theme::System);
        reply(true, "null");
    } else if (name == "shell_dialog_open" || name == "shell_dialog_save") {
        FileDialogOptions options;
        options.parent_label = window.label;
        options.title = string_property(args, "title").value_or("");
        options.filters = filters_property(args);
        bool multiple = false;
        if (name == "shell_dialog_save") {
            options.mode = FileDialogMode::Save;
        } else {
            multiple = bool_property(args, "multiple").value_or(false);
            bool directory = bool_property(args, "directory").value_or(false);
            options.mode = directory ? FileDialogMode::OpenFolder
                : multiple           ? FileDialogMode::OpenFiles
                                     : FileDialogMode::OpenFile;
        }
        split_default_path(string_property(args, "defaultPath").value_or(""), options);
        if (options.mode == FileDialogMode::OpenFolder && !options.default_name.empty()) {
            options.start_folder.clear();
            options.default_name.clear();
        }
        show_file_dialog(std::move(options), [reply, multiple](std::vector<std::string> paths) {
            reply(true, paths_answer(paths, multiple));
        });
    } else if (name == "shell_open_url") {
        auto url = string_property(args, "url");
        if (!url) {
            reply(false, "Opening a link needs its URL.");
            return true;
        }
        auto opened = open_url(*url);
        reply(opened.has_value(), opened ? "null" : opened.error().message);
    } else if (name == "shell_relaunch") {
        auto restarted = restart();
        reply(restarted.has_value(), restarted ? "null" : restarted.error().message);
    } else if (name == "shell_update_check" || name == "shell_update_install") {
        // FIXME: the updater (signed release record, verification, installer hand-off) is not built yet.
        reply(false, "The updater is not available in this build.");
    } else {
        reply(false, fmt::format("Command {} not found", name));
    }
    return true;
}

}
