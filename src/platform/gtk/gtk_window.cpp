/*
 * Opens the GTK toplevels with their web views, and answers the shell's questions about them by
 * label. Creation makes a ShellWindow record, gives its view a bridge script with a fresh token,
 * stores the record in m_windows, connects the signals and only then loads the page. The handlers
 * get a raw pointer to that record and turn GTK and WebKit signals into shell notifications, so
 * the record has to last until the toplevel's destroy signal hands it to forget_window. The public
 * methods move to the main thread before they touch m_windows or a widget, and no lock is taken
 * for either.
 */
#include "platform/gtk/gtk_shell.h"

#include "json/writer.h"
#include "platform/crypto.h"
#include "platform/shell_policy.h"
#include "platform/start_trace.h"

#include <fmt/format.h>

#include <cstdlib>

namespace ostley::platform::gtk {

namespace {

std::string random_token()
{
    // The token is what keeps other pages from calling commands: without the random source there is
    // no token worth having, and no window opens.
    auto bytes = random_bytes(16);
    // Aborting here, rather than returning an error, means that no caller ever has to handle an
    // empty token.
    if (!bytes) {
        fmt::print(stderr, "[shell] no window token: {}\n", bytes.error().message);
        std::abort();
    }
    std::string token;
    // Two digits a byte, zero padded: 10 becomes "0a" and 255 "ff", so 16 bytes always give 32
    // characters. The unsigned type keeps bytes above 127 from being formatted as negative
    // numbers.
    for (unsigned char b : *bytes)
        token += fmt::format("{:02x}", b);
    return token;
}

// The page's view of the shell: its window label, and a command call that carries this window's token.
// It runs at document start in the top frame of the app's own pages only.
std::string bridge_script(std::string_view label, std::string_view token)
{
    // This is a fmt format string, so each brace of the script is written twice; only {0} and {1}
    // are filled in. They stand without quotes because js_string returns a complete literal,
    // quotes included. Both properties are defined without the writable or configurable flags, so
    // page code can neither reassign nor delete them. The token stays in the closure, while the
    // frozen __ostley_window object carries the label alone.
    return fmt::format(R"js((() => {{
  Object.defineProperty(window, "__ostley_window", {{ value: Object.freeze({{ label: {0} }}) }});
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.ostley;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const token = {1};
  // On the window itself, not on the handler: the handler's script object can be collected and
  // made anew, and a property set on it would go with it. The call goes as one JSON text, which
  // crosses to the shell and is read there for less than an object of three members; arguments
  // with no JSON form throw here, as arguments that cannot be copied throw in postMessage.
  Object.defineProperty(window, "__ostley_post", {{
    value: (message) => post(JSON.stringify({{ cmd: message ? message.cmd : undefined, args: message ? message.args : undefined, token }})),
  }});
}})();)js",
        js_string(label), js_string(token));
}

WindowGeometry read_geometry(GtkWidget* toplevel)
{
    // Position and size are in GTK's logical pixels, unlike the drop coordinates further down,
    // which are multiplied by the scale factor.
    WindowGeometry geometry;
    GtkWindow* window = GTK_WINDOW(toplevel);
    gtk_window_get_position(window, &geometry.x, &geometry.y);
    gtk_window_get_size(window, &geometry.width, &geometry.height);
    geometry.maximized = gtk_window_is_maximized(window);
    return geometry;
}

// Each handler takes the ShellWindow as its user data and passes a copy of the geometry along with
// the event.
void connect_window_signals(ShellWindow* window)
{
    g_signal_connect(window->window, "configure-event",
        as_callback([](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
            auto* self = static_cast<ShellWindow*>(data);
            WindowGeometry now = read_geometry(widget);
            // The new geometry is stored before anyone is notified, so the record is already
            // current when a listener looks at it. One signal can bring both events: pulling the
            // left edge from x 100 to 110 while the width goes from 800 to 790 sends Moved and
            // then Resized. A change of the maximized flag alone is stored without an event.
            WindowGeometry before = std::exchange(self->geometry, now);
            if (now.x != before.x || now.y != before.y)
                self->shell->notify_window_event({ WindowEventKind::Moved, self->label, now });
            if (now.width != before.width || now.height != before.height)
                self->shell->notify_window_event({ WindowEventKind::Resized, self->label, now });
            // FALSE lets GTK's own handling of the event go on; the focus handlers return it for
            // the same reason.
            return FALSE;
        }),
        window);
    g_signal_connect(window->window, "focus-in-event",
        as_callback([](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
            auto* self = static_cast<ShellWindow*>(data);
            self->focused = true;
            self->shell->notify_window_event({ WindowEventKind::Focused, self->label, self->geometry });
            return FALSE;
        }),
        window);
    g_signal_connect(window->window, "focus-out-event",
        as_callback([](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
            auto* self = static_cast<ShellWindow*>(data);
            self->focused = false;
            self->shell->notify_window_event({ WindowEventKind::Unfocused, self->label, self->geometry });
            return FALSE;
        }),
        window);
    g_signal_connect(window->window, "delete-event",
        as_callback([](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
            auto* self = static_cast<ShellWindow*>(data);
            self->shell->notify_window_event({ WindowEventKind::CloseRequested, self->label, self->geometry });
            // With FALSE, GTK goes on to destroy the toplevel, which then raises the destroy
            // signal below. CloseRequested is therefore a notice from here: notify_window_event
            // returns nothing that could hold the window open.
            return FALSE;
        }),
        window);
    g_signal_connect(window->window, "destroy", as_callback([](GtkWidget*, gpointer data) {
        auto* self = static_cast<ShellWindow*>(data);
        self->shell->forget_window(self);
    }),
        window);
}

// Works in two steps that share drag_context and drag_paths: the first handler collects the paths
// while the drag moves, the second hands them out once at the drop.
void connect_drop_signals(ShellWindow* window)
{
    // WebKit asks for the drag's data while it moves over the view, so the paths are known before the
    // drop; the drop itself is left to WebKit as well, which gives the page its DOM events.
    g_signal_connect(window->view, "drag-data-received",
        as_callback([](GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                       gpointer user_data) {
            auto* self = static_cast<ShellWindow*>(user_data);
            char** uris = gtk_selection_data_get_uris(data);
            // Null means the data is no URI list, such as dragged text; the stored context and
            // paths then stay as they were.
            if (!uris)
                return;
            self->drag_context = context;
            self->drag_paths.clear();
            for (char** uri = uris; *uri; ++uri) {
                // Returns null for anything that is not a local file URI, so a dragged web link
                // adds no path. If nothing is left, the list is empty and the drop handler stays
                // silent.
                if (char* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
                    self->drag_paths.emplace_back(path);
                    g_free(path);
                }
            }
            g_strfreev(uris);
        }),
        window);
    g_signal_connect(window->view, "drag-drop",
        as_callback([](GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint, gpointer user_data) -> gboolean {
            auto* self = static_cast<ShellWindow*>(user_data);
            // Paths are handed out only for the drag that delivered them; a different context, or
            // a drag without files, is left wholly to WebKit.
            if (context != self->drag_context || self->drag_paths.empty())
                return FALSE;
            // GTK gives x and y in logical pixels relative to the view; the events carry device
            // pixels. At scale 2, a drop at (120, 45) is reported as (240, 90).
            int scale = gtk_widget_get_scale_factor(widget);
            WindowEvent event { WindowEventKind::FilesDropped, self->label, self->geometry };
            // The exchange empties the stored list, so the same paths are not reported a second
            // time. From here on they live in the event, which both the JSON payload and the
            // notification read.
            event.paths = std::exchange(self->drag_paths, {});
            event.drop_x = x * scale;
            event.drop_y = y * scale;
            self->drag_context = nullptr;

            // Builds an object such as {"paths":["/tmp/a.txt"],"position":{"x":240,"y":90}} for
            // this window's page only; the shell's listeners get the same data as a WindowEvent.
            json::Writer payload;
            payload.begin_object();
            payload.key("paths");
            payload.begin_array();
            for (auto const& path : event.paths)
                payload.string(path);
            payload.end_array();
            payload.key("position");
            payload.begin_object();
            payload.key("x");
            payload.i64(event.drop_x);
            payload.key("y");
            payload.i64(event.drop_y);
            payload.end_object();
            payload.end_object();
            self->shell->emit_to(self->label, "shell-files-dropped", payload.take());
            self->shell->notify_window_event(event);
            return FALSE;
        }),
        window);
}

// To be connected before the page starts loading, or its first messages and policy decisions would
// find no handler.
void connect_view_signals(ShellWindow* window, WebKitUserContentManager* content)
{
    // The detail after "::" has to match the name registered in create_window_now and the one the
    // bridge script looks up under messageHandlers.
    g_signal_connect(content, "script-message-with-reply-received::ostley",
        as_callback([](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                       gpointer data) -> gboolean {
            auto* self = static_cast<ShellWindow*>(data);
            self->shell->handle_script_message(*self, message, reply);
            // TRUE tells WebKit that the reply object has been taken on, so it does not fall back
            // to its own answer.
            return TRUE;
        }),
        window);
    g_signal_connect(window->view, "decide-policy",
        as_callback([](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer data) -> gboolean {
            auto* self = static_cast<ShellWindow*>(data);
            return self->shell->decide_policy(*self, decision, type);
        }),
        window);
    g_signal_connect(window->view, "load-failed",
        as_callback([](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer data) -> gboolean {
            // A refused or failed navigation away from the app keeps the page as it is, without
            // WebKit's error page in its place.
            auto* self = static_cast<ShellWindow*>(data);
            // TRUE suppresses the error page, so that happens for addresses outside the app, while
            // a failing page of the app itself still shows it. The added slash ends the host name:
            // without it, an address whose host merely begins with "localhost" would count as the
            // app's own.
            return !g_str_has_prefix(uri, (self->shell->app_origin() + "/").c_str());
        }),
        window);
    if (g_getenv("OSTLEY_TRACE_START")) {
        g_signal_connect(window->view, "load-changed", as_callback([](WebKitWebView*, WebKitLoadEvent event, gpointer) {
            start_mark(event == WEBKIT_LOAD_STARTED ? "load started" : event == WEBKIT_LOAD_COMMITTED ? "load committed"
                    : event == WEBKIT_LOAD_FINISHED ? "load finished" : "load redirected");
        }), nullptr);
    }
    g_signal_connect(window->view, "web-process-terminated",
        as_callback([](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
            auto* self = static_cast<ShellWindow*>(data);
            fmt::print(stderr, "[shell] the page of {} stopped ({}); reloading it\n", self->label,
                reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory" : "crashed");
            // The view, its content manager and the ShellWindow all outlive the web process, so
            // the reloaded page gets the same bridge script with the same label and token.
            webkit_web_view_reload(view);
        }),
        window);
}

}

Result<void> GtkShell::create_window(WindowSpec spec)
{
    // The lambda is mutable so that the captured spec can be moved on instead of copied. The
    // caller waits for the result, so a refusal reaches it on whichever thread it called from.
    return call_on_main<Result<void>>([this, spec = std::move(spec)]() mutable { return create_window_now(std::move(spec)); });
}

Result<void> GtkShell::create_window_now(WindowSpec spec)
{
    if (m_exiting)
        return fail("the application is closing");
    // The label is the key of m_windows and the address for emit_to, so it must be unique.
    // Checking before anything is built means a refusal leaves nothing to undo.
    if (m_windows.contains(spec.label))
        return fail(fmt::format("a window labelled {} is already open", spec.label));

    auto window = std::make_unique<ShellWindow>();
    window->shell = this;
    window->label = spec.label;
    window->token = random_token();

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "ostley", nullptr);
    std::string script = bridge_script(spec.label, window->token);
    std::string pattern = app_origin() + "/*";
    // WebKit expects a null-terminated list of patterns; this single one limits the script, and
    // the token in it, to pages under the app's origin.
    char const* allow[] = { pattern.c_str(), nullptr };
    WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    // The content manager holds its own reference to the script, so the one from its creation is
    // dropped here.
    webkit_user_script_unref(user_script);

    // In automation mode every window is a browsing context of the driver's session, so tests can
    // switch to a task window and drive it like the main one.
    bool automated = m_setup.automation;
    // Context, content manager and automation flag can be set only while the view is being
    // constructed, which is why they are passed as properties here rather than set afterwards.
    window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(),
        "user-content-manager", content, "is-controlled-by-automation", automated ? TRUE : FALSE, nullptr));
    // The view now keeps the manager alive; later code gets it back from the view.
    g_object_unref(content);

    WebKitSettings* settings = webkit_web_view_get_settings(window->view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    if (g_getenv("OSTLEY_CONSOLE_TO_STDOUT"))
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

    window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* toplevel = GTK_WINDOW(window->window);
    gtk_window_set_title(toplevel, spec.title.c_str());
    gtk_window_set_default_size(toplevel, spec.width, spec.height);
    // One limit is enough; the other then stays 0 and does not constrain its side.
    if (spec.min_width > 0 || spec.min_height > 0) {
        GdkGeometry hints {};
        hints.min_width = spec.min_width;
        hints.min_height = spec.min_height;
        gtk_window_set_geometry_hints(toplevel, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    // A position counts only when both coordinates are given; otherwise the window manager places
    // the window.
    if (spec.x && spec.y)
        gtk_window_move(toplevel, *spec.x, *spec.y);
    if (spec.maximized)
        gtk_window_maximize(toplevel);
    gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(window->view));

    // Taken before the move, which leaves the unique_ptr empty. The map owns the record through a
    // pointer, so this address stays valid for the signal handlers when other windows are added or
    // removed.
    ShellWindow* raw = window.get();
    m_windows.emplace(spec.label, std::move(window));
    connect_view_signals(raw, webkit_web_view_get_user_content_manager(raw->view));
    connect_drop_signals(raw);
    connect_window_signals(raw);

    std::string page = spec.page;
    // Strips every leading slash, since the address below adds its own: "/index.html" and
    // "index.html" both load "<origin>/index.html", and an empty page loads "<origin>/".
    while (page.starts_with('/'))
        page.erase(0, 1);
    start_mark("view made");
    webkit_web_view_load_uri(raw->view, fmt::format("{}/{}", app_origin(), page).c_str());
    gtk_widget_show_all(raw->window);
    gtk_window_present(toplevel);
    start_mark("window shown");
    // Gives the configure-event handler its baseline, so that later events are compared with the
    // size and position the window was shown with.
    raw->geometry = read_geometry(raw->window);
    return {};
}

std::vector<std::string> GtkShell::window_labels()
{
    return call_on_main<std::vector<std::string>>([this] {
        std::vector<std::string> labels;
        // The map is ordered by key, so the labels come out sorted and not in the order of
        // opening.
        for (auto const& [label, window] : m_windows)
            labels.push_back(label);
        return labels;
    });
}

bool GtkShell::has_window(std::string_view label)
{
    return call_on_main<bool>([this, label = std::string(label)] { return m_windows.contains(label); });
}

Result<void> GtkShell::focus_window(std::string_view label)
{
    return call_on_main<Result<void>>([this, label = std::string(label)]() -> Result<void> {
        auto it = m_windows.find(label);
        if (it == m_windows.end())
            return fail(fmt::format("no window labelled {}", label));
        GtkWindow* window = GTK_WINDOW(it->second->window);
        // A minimised window is restored first, then raised and given the focus.
        gtk_window_deiconify(window);
        gtk_window_present(window);
        return {};
    });
}

Result<void> GtkShell::close_window(std::string_view label)
{
    return call_on_main<Result<void>>([this, label = std::string(label)]() -> Result<void> {
        auto it = m_windows.find(label);
        if (it == m_windows.end())
            return fail(fmt::format("no window labelled {}", label));
        // Takes the same path as the close button, through delete-event and then destroy. Success
        // means that the close was requested, not that the label is already free again.
        gtk_window_close(GTK_WINDOW(it->second->window));
        return {};
    });
}

std::optional<WindowGeometry> GtkShell::window_geometry(std::string_view label)
{
    return call_on_main<std::optional<WindowGeometry>>(
        [this, label = std::string(label)]() -> std::optional<WindowGeometry> {
            auto it = m_windows.find(label);
            if (it == m_windows.end())
                return std::nullopt;
            // Asks GTK for the current values instead of returning the stored geometry, which
            // changes only with configure events.
            return read_geometry(it->second->window);
        });
}

void GtkShell::set_theme(Theme theme)
{
    run_on_main([this, theme] {
        GtkSettings* settings = gtk_settings_get_default();
        // There are no default settings without a display, and then there is nothing to theme.
        if (!settings)
            return;
        // Dark wins outright, and System follows m_system_prefers_dark as it is when this runs.
        // The property belongs to the process-wide GTK settings, so one call covers every window.
        gboolean dark = theme == Theme::Dark || (theme == Theme::System && m_system_prefers_dark);
        g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
    });
}

}
