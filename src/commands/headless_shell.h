#pragma once

#include "platform/shell_policy.h"
#include "platform/webview_shell.h"

#include <functional>
#include <map>
#include <mutex>

namespace ostley::commands {

// A shell without a window system: windows are remembered, events go to a callback. The invoke driver
// and the tests run commands through it exactly as a page would.
class HeadlessShell : public platform::WebviewShell {
public:
    using EventSink = std::function<void(std::string_view label, std::string_view event, std::string_view payload_json)>;

    explicit HeadlessShell(EventSink sink = {});

    void emit(std::string_view event, std::string payload_json) override;
    void emit_to(std::string_view label, std::string_view event, std::string payload_json) override;
    Result<void> create_window(platform::WindowSpec spec) override;
    std::vector<std::string> window_labels() override;
    bool has_window(std::string_view label) override;
    Result<void> focus_window(std::string_view label) override;
    Result<void> close_window(std::string_view label) override;
    std::optional<platform::WindowGeometry> window_geometry(std::string_view label) override;
    void set_theme(platform::Theme theme) override;
    void show_file_dialog(platform::FileDialogOptions, std::function<void(std::vector<std::string>)> done) override;
    Result<void> open_url(std::string_view url) override;
    Result<void> reveal_item(std::string_view path) override;
    Result<void> open_file_by_name(std::string_view path) override;
    Result<void> set_clipboard_text(std::string text) override;
    std::optional<std::string> clipboard_text() override;
    void request_exit(int) override { }
    Result<void> restart() override { return fail("restart is not available without a window"); }
    std::optional<std::string> resource_folder() override { return m_resource_folder; }
    platform::ManagedState& state() override { return *m_state; }
    std::string const& product_name() override { return m_product_name; }
    std::string const& version() override { return m_version; }
    std::string const& identifier() override { return m_identifier; }

    void set_resource_folder(std::optional<std::string> folder) { m_resource_folder = std::move(folder); }
    std::vector<std::string> opened_urls();
    // The files given to `open_file_by_name`, and to `reveal_item`, in order.
    std::vector<std::string> opened_files();
    std::vector<std::string> revealed_items();
    std::vector<platform::Theme> themes_set();
    // What the next file dialog answers; without one, every dialog is cancelled.
    void answer_dialogs_with(std::vector<std::string> paths);
    std::vector<platform::FileDialogOptions> dialogs_shown();
    std::optional<platform::WindowSpec> window_spec(std::string_view label);

    // The shared state as a handle, for what outlives one call (a scheme handler).
    std::shared_ptr<platform::ManagedState> shared_state() { return m_state; }
    // Custom URI schemes, answered as a window's page would be: `fetch` sends one request to the
    // scheme of `uri` and waits for its answer (nothing for a scheme not registered).
    void register_uri_scheme(std::string scheme, platform::SchemeHandler handler);
    std::optional<platform::SchemeResponse> fetch(std::string_view uri, std::string_view method = "GET");

private:
    EventSink m_sink;
    std::mutex m_mutex;
    std::map<std::string, platform::WindowSpec, std::less<>> m_windows;
    std::vector<std::string> m_opened;
    std::vector<std::string> m_opened_files;
    std::vector<std::string> m_revealed;
    std::vector<platform::Theme> m_themes;
    std::vector<std::string> m_dialog_answer;
    std::vector<platform::FileDialogOptions> m_dialogs;
    std::optional<std::string> m_clipboard;
    std::optional<std::string> m_resource_folder;
    std::shared_ptr<platform::ManagedState> m_state { std::make_shared<platform::ManagedState>() };
    std::map<std::string, platform::SchemeHandler, std::less<>> m_schemes;
    std::string m_product_name;
    std::string m_version;
    std::string m_identifier;
};

}
