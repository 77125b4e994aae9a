#pragma once

// The GTK 3 + WebKitGTK 4.1 implementation of the webview shell. Everything here runs on the main
// thread unless a comment says otherwise.

#include "platform/event_pacing.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/webview_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ostley::platform::gtk {

class GtkShell;

struct ShellWindow {
    GtkShell* shell { nullptr };
    std::string label;
    GtkWidget* window { nullptr }; // the toplevel; GTK owns it
    WebKitWebView* view { nullptr };
    // Sent along with every command call by the bridge script of this window's top frame, so that
    // messages from framed pages (which have no such script) are told apart.
    std::string token;
    WindowGeometry geometry;
    bool focused { false };
    // Paths of the drag currently over the window, read when its data arrives.
    GdkDragContext* drag_context { nullptr };
    std::vector<std::string> drag_paths;
};

class GtkShell final : public WebviewShell, public ShellApp {
public:
    explicit GtkShell(ShellSetup setup);
    ~GtkShell() override;

    Result<void> initialise();

    // WebviewShell
    void emit(std::string_view event, std::string payload_json) override;
    void emit_to(std::string_view label, std::string_view event, std::string payload_json) override;
    void emit_line_event(std::string_view event, std::string payload_json, std::string_view line, bool object_line) override;
    Result<void> create_window(WindowSpec spec) override;
    std::vector<std::string> window_labels() override;
    bool has_window(std::string_view label) override;
    Result<void> focus_window(std::string_view label) override;
    Result<void> close_window(std::string_view label) override;
    std::optional<WindowGeometry> window_geometry(std::string_view label) override;
    void set_theme(Theme theme) override;
    void show_file_dialog(FileDialogOptions options, std::function<void(std::vector<std::string>)> done) override;
    Result<void> open_url(std::string_view url) override;
    Result<void> reveal_item(std::string_view path) override;
    Result<void> open_file_by_name(std::string_view path) override;
    Result<void> set_clipboard_text(std::string text) override;
    std::optional<std::string> clipboard_text() override;
    void request_exit(int code) override;
    Result<void> restart() override;
    std::optional<std::string> resource_folder() override;
    ManagedState& state() override { return *m_setup.state; }
    std::string const& product_name() override { return m_setup.product_name; }
    std::string const& version() override { return m_setup.version; }
    std::string const& identifier() override { return m_setup.identifier; }

    // ShellApp
    WebviewShell& shell() override { return *this; }
    int run(std::function<void(WebviewShell&, RunEvent&)> on_run_event) override;

    // Called by the window, bridge and navigation code.
    ShellSetup const& setup() const { return m_setup; }
    std::string app_origin() const; // "<scheme>://localhost"
    void notify_window_event(WindowEvent const& event);
    void forget_window(ShellWindow* window);
    void handle_script_message(ShellWindow& window, JSCValue* message, WebKitScriptMessageReply* reply);
    gboolean decide_policy(ShellWindow& window, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    WebKitWebView* automation_view();

private:
    Result<void> create_window_now(WindowSpec spec);
    void register_schemes();
    void load_web_process_module();
    void emit_run_event(RunEvent& event);
    void quit(int code);
    void queue_event(std::optional<std::string> label, std::string entry);
    void schedule_flush();
    void flush_events();

    // Events wait here and then reach each page as one batch: a busy agent's thousands of lines a
    // second would otherwise cost the page one evaluation each. An event after a quiet spell goes on
    // the loop's next turn; while events keep coming, a page gets at most one batch a frame, and a
    // burst is spread over several.
    struct PendingEvent {
        std::optional<std::string> label; // none: every window
        std::string entry; // ["name",payload]
    };
    std::mutex m_events_mutex;
    PacedQueue<PendingEvent> m_pending_events;
    guint m_flush_source { 0 };
    gint64 m_last_flush_us { 0 }; // monotonic; under the events lock
    // How a batch reaches a page. Only the page stream bench picks another, to compare them.
    enum class Delivery { Script, Function, Answered };
    Delivery m_delivery { Delivery::Answered };
    // With answered batches, the next batch waits until every page has taken the last one (or
    // until answered_wait_us has passed), so a page that falls behind never has batches queued
    // up in front of its input. Under the events lock.
    int m_unanswered { 0 };
    guint64 m_batch_number { 0 };
    void batch_answered(guint64 number);

    ShellSetup m_setup;
    GObjectPtr<WebKitWebContext> m_context;
    std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> m_windows;
    GMainLoop* m_loop { nullptr };
    std::function<void(WebviewShell&, RunEvent&)> m_on_run_event;
    int m_exit_code { 0 };
    bool m_exiting { false };
    bool m_system_prefers_dark { false };
    std::string m_executable;
};

// Writes `text` as a JavaScript string literal.
std::string js_string(std::string_view text);

// Blocks until `fn` has run on the main thread; runs it at once when called there.
template<typename T>
T call_on_main(std::function<T()> fn);

}
