#pragma once

// The webview shell as the rest of the program sees it: windows showing the embedded page, commands
// coming from the page, events going to it, dialogs, the opener and the clipboard. No GTK or WebKit
// type appears here; the implementation lives in platform/gtk/.
//
// Every member function of WebviewShell may be called from any thread: work that needs the window
// system is carried to the main thread. Callbacks handed to the shell run on the main thread.

#include "base/result.h"
#include "platform/line_payload.h"
#include "platform/managed_state.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostley::platform {

class WebviewShell;

// One call of a command from a window's page.
struct CommandCall {
    std::string name;
    std::string args_json; // the argument object as compact JSON text ("{}" when the page sent none)
    std::string window_label; // `main` or `task-<id>`; the page cannot choose it
    // Settles the page's call exactly once, from any thread: ok → `text` is the result as JSON text;
    // not ok → `text` is the error sentence the page's promise rejects with.
    std::function<void(bool ok, std::string text)> reply;
};
using CommandHandler = std::function<void(CommandCall)>;

enum class Theme { System, Light, Dark };

struct WindowSpec {
    std::string label;
    std::string title;
    std::string page { "index.html" }; // path and fragment within the app's asset origin
    int width { 1200 };
    int height { 800 };
    int min_width { 0 };
    int min_height { 0 };
    std::optional<int> x;
    std::optional<int> y;
    bool maximized { false };
};

struct WindowGeometry {
    int x { 0 };
    int y { 0 };
    int width { 0 };
    int height { 0 };
    bool maximized { false };
};

enum class WindowEventKind { Moved, Resized, Focused, Unfocused, CloseRequested, Destroyed, FilesDropped };

struct WindowEvent {
    WindowEventKind kind;
    std::string label;
    WindowGeometry geometry;
    std::vector<std::string> paths; // FilesDropped: the dropped files, as absolute paths
    int drop_x { -1 }; // FilesDropped: the drop position in the window, -1 when unknown
    int drop_y { -1 };
};

enum class RunEventKind { Ready, ExitRequested, Exit };

struct RunEvent {
    RunEventKind kind;
    int exit_code { 0 };
    // ExitRequested: call to keep the application running.
    std::function<void()> prevent_exit;
};

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions; // without the dot
};

enum class FileDialogMode { OpenFile, OpenFiles, OpenFolder, Save };

struct FileDialogOptions {
    FileDialogMode mode { FileDialogMode::OpenFile };
    std::string title;
    std::string start_folder;
    std::string default_name; // Save only
    std::vector<FileFilter> filters;
    std::string parent_label; // the window the dialog belongs to
};

// A request to a custom URI scheme, and its answer.
struct SchemeRequest {
    std::string uri;
    std::string path;
    std::string method;
    std::string window_label;
};

struct SchemeResponse {
    int status { 200 };
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};
// `respond` must be called exactly once, from any thread.
using SchemeHandler = std::function<void(SchemeRequest, std::function<void(SchemeResponse)> respond)>;

// A plugin of the shell. Plugins are consulted in the order they were added.
struct Plugin {
    std::string name;
    // Called on the main thread before a window's main frame navigates; answers whether it may.
    std::function<bool(WebviewShell&, std::string_view label, std::string_view url)> on_main_frame_navigation;
    // Whether a navigation to `url` in the window `label` may be a framed page's. The shell cannot tell a
    // frame's navigation from the main frame's when it starts, so such a navigation is judged when its
    // response arrives, where the shell knows which frame it loads.
    std::function<bool(std::string_view label, std::string_view url)> may_be_frame_navigation;
};

class WebviewShell {
public:
    virtual ~WebviewShell() = default;

    // Delivers an event to the page of every window. `payload_json` is compact JSON text.
    virtual void emit(std::string_view event, std::string payload_json) = 0;
    virtual void emit_to(std::string_view label, std::string_view event, std::string payload_json) = 0;
    // Delivers to every window an event that carries one line of an agent's output: `payload_json` is
    // its payload with the "line" member empty, `line` that member's text (platform/line_payload.h),
    // `object_line` whether the line is a JSON object a page may be handed as it stands (the caller
    // has read it already). The page receives the payload whole; the shell may choose how the line
    // travels.
    virtual void emit_line_event(std::string_view event, std::string payload_json, std::string_view line, bool object_line)
    {
        (void)object_line;
        emit(event, with_line(payload_json, line));
    }

    // Opens a window showing the embedded page; fails when the label is taken.
    virtual Result<void> create_window(WindowSpec spec) = 0;
    virtual std::vector<std::string> window_labels() = 0;
    virtual bool has_window(std::string_view label) = 0;
    virtual Result<void> focus_window(std::string_view label) = 0;
    virtual Result<void> close_window(std::string_view label) = 0;
    virtual std::optional<WindowGeometry> window_geometry(std::string_view label) = 0;
    virtual void set_theme(Theme theme) = 0;

    // Shows a native file or folder dialog; `done` gets the chosen paths (empty when cancelled).
    virtual void show_file_dialog(FileDialogOptions options, std::function<void(std::vector<std::string>)> done) = 0;

    // Opens a URL with the user's default program, within the opener's scope.
    virtual Result<void> open_url(std::string_view url) = 0;
    // Shows a file or folder in the file manager.
    virtual Result<void> reveal_item(std::string_view path) = 0;
    // Opens a local file in the default application for its name (its content is never looked at);
    // an executable file or a desktop entry is refused, never started.
    virtual Result<void> open_file_by_name(std::string_view path) { return fail("cannot open " + std::string(path) + " here"); }

    virtual Result<void> set_clipboard_text(std::string text) = 0;
    virtual std::optional<std::string> clipboard_text() = 0;

    // Ends the event loop; the run-event callback sees ExitRequested first unless `force`.
    virtual void request_exit(int code) = 0;
    // Starts the program again with the arguments it was started with, then exits.
    virtual Result<void> restart() = 0;

    // The application's resource folder, when it can be resolved.
    virtual std::optional<std::string> resource_folder() = 0;

    virtual ManagedState& state() = 0;
    // The application's name, version and identifier, as the page shows them.
    virtual std::string const& product_name() = 0;
    virtual std::string const& version() = 0;
    virtual std::string const& identifier() = 0;
};

// What the shell is built from.
struct ShellSetup {
    std::string product_name;
    std::string identifier;
    std::string version;
    std::vector<WindowSpec> windows;
    std::vector<std::string> program_args; // argv[1..], kept for a restart
    bool automation { false }; // the windows may be driven by WebDriver
    std::string asset_scheme; // the scheme serving the embedded page

    std::vector<Plugin> plugins;
    std::vector<std::pair<std::string, SchemeHandler>> schemes;
    CommandHandler command_handler;
    std::function<Result<void>(WebviewShell&)> setup;
    std::vector<std::function<void(WebviewShell&, WindowEvent const&)>> window_listeners;
    std::shared_ptr<ManagedState> state { std::make_shared<ManagedState>() };
};

class ShellBuilder {
public:
    ShellBuilder& plugin(Plugin plugin)
    {
        m_setup.plugins.push_back(std::move(plugin));
        return *this;
    }
    template<typename T> Result<void> manage(std::shared_ptr<T> value, std::string_view type_name)
    {
        return m_setup.state->manage(std::move(value), type_name);
    }
    ShellBuilder& register_uri_scheme(std::string scheme, SchemeHandler handler)
    {
        m_setup.schemes.emplace_back(std::move(scheme), std::move(handler));
        return *this;
    }
    ShellBuilder& invoke_handler(CommandHandler handler)
    {
        m_setup.command_handler = std::move(handler);
        return *this;
    }
    ShellBuilder& setup(std::function<Result<void>(WebviewShell&)> hook)
    {
        m_setup.setup = std::move(hook);
        return *this;
    }
    ShellBuilder& on_window_event(std::function<void(WebviewShell&, WindowEvent const&)> listener)
    {
        m_setup.window_listeners.push_back(std::move(listener));
        return *this;
    }
    ShellSetup& setup_record() { return m_setup; }
    ShellSetup take() { return std::move(m_setup); }

private:
    ShellSetup m_setup;
};

// A built application, ready to run its event loop.
class ShellApp {
public:
    virtual ~ShellApp() = default;
    virtual WebviewShell& shell() = 0;
    // Runs the event loop on the calling (main) thread until the application exits; answers the exit code.
    virtual int run(std::function<void(WebviewShell&, RunEvent&)> on_run_event) = 0;
};

// Initialises the window system and makes the web context and the configured windows' descriptions.
Result<std::unique_ptr<ShellApp>> build_shell(ShellSetup setup);

}
