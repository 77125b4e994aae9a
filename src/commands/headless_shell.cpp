/*
 * Stands in for a windowed shell by recording what commands ask of it: windows, themes, dialogs,
 * URLs, paths and clipboard text go into members that the query methods hand back as copies. The
 * methods that touch these records do so under m_mutex, while the event sink, dialog callbacks and
 * scheme handlers run outside it, so they may call back into the shell. Dialog answers and scheme
 * handlers have to be set before the call that uses them.
 */
#include "commands/headless_shell.h"

#include <fmt/format.h>

#include <future>

#include <utility>

namespace ostley::commands {

HeadlessShell::HeadlessShell(EventSink sink)
    : m_sink(std::move(sink))
    , m_product_name(platform::app_product_name)
    , m_version(OSTLEY_VERSION)
    , m_identifier(platform::app_identifier)
{
}

void HeadlessShell::emit(std::string_view event, std::string payload_json)
{
    // The default sink is empty, and calling an empty std::function throws, so without a sink the
    // event is dropped. "*" takes the place of the window label that emit_to passes.
    if (m_sink)
        m_sink("*", event, payload_json);
}

void HeadlessShell::emit_to(std::string_view label, std::string_view event, std::string payload_json)
{
    // The label is not looked up in m_windows, so an event for an unknown window still reaches the
    // sink.
    if (m_sink)
        m_sink(label, event, payload_json);
}

Result<void> HeadlessShell::create_window(platform::WindowSpec spec)
{
    std::lock_guard lock(m_mutex);
    if (m_windows.contains(spec.label))
        return fail(fmt::format("a window labelled `{}` already exists", spec.label));
    // The key is copied out first because the whole spec, label included, is moved into the map
    // next.
    auto label = spec.label;
    m_windows.emplace(std::move(label), std::move(spec));
    return {};
}

std::vector<std::string> HeadlessShell::window_labels()
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> labels;
    // Labels come out in the map's sorted order, not in the order the windows were created.
    for (auto const& [label, spec] : m_windows)
        labels.push_back(label);
    return labels;
}

bool HeadlessShell::has_window(std::string_view label)
{
    std::lock_guard lock(m_mutex);
    return m_windows.find(label) != m_windows.end();
}

Result<void> HeadlessShell::focus_window(std::string_view label)
{
    // has_window locks m_mutex itself and the mutex is not recursive, so it must not be held here.
    if (!has_window(label))
        return fail(fmt::format("no window labelled `{}`", label));
    return {};
}

Result<void> HeadlessShell::close_window(std::string_view label)
{
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    if (it == m_windows.end())
        return fail(fmt::format("no window labelled `{}`", label));
    m_windows.erase(it);
    return {};
}

std::optional<platform::WindowGeometry> HeadlessShell::window_geometry(std::string_view label)
{
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    if (it == m_windows.end())
        return std::nullopt;
    auto const& s = it->second;
    // This is the geometry asked for at creation; a spec of 800 by 600 without a position reads as
    // 0, 0, 800, 600.
    return platform::WindowGeometry { s.x.value_or(0), s.y.value_or(0), s.width, s.height, s.maximized };
}

void HeadlessShell::set_theme(platform::Theme theme)
{
    std::lock_guard lock(m_mutex);
    m_themes.push_back(theme);
}

void HeadlessShell::show_file_dialog(
    platform::FileDialogOptions options, std::function<void(std::vector<std::string>)> done)
{
    std::vector<std::string> answer;
    {
        std::lock_guard lock(m_mutex);
        m_dialogs.push_back(std::move(options));
        // Taking the answer also clears it, so one prepared answer serves one dialog. The inner
        // scope releases the lock before done runs, which lets done open another dialog.
        answer = std::exchange(m_dialog_answer, {});
    }
    done(std::move(answer)); // without a prepared answer, as if the user cancelled
}

Result<void> HeadlessShell::open_url(std::string_view url)
{
    std::lock_guard lock(m_mutex);
    m_opened.emplace_back(url);
    return {};
}

Result<void> HeadlessShell::reveal_item(std::string_view path)
{
    std::lock_guard lock(m_mutex);
    // A revealed path goes into both lists: after open_url("a") and reveal_item("b"), opened_urls
    // gives a and b, revealed_items only b.
    m_opened.emplace_back(path);
    m_revealed.emplace_back(path);
    return {};
}

Result<void> HeadlessShell::open_file_by_name(std::string_view path)
{
    std::lock_guard lock(m_mutex);
    m_opened_files.emplace_back(path);
    return {};
}

std::vector<std::string> HeadlessShell::opened_files()
{
    std::lock_guard lock(m_mutex);
    return m_opened_files;
}

std::vector<std::string> HeadlessShell::revealed_items()
{
    std::lock_guard lock(m_mutex);
    return m_revealed;
}

Result<void> HeadlessShell::set_clipboard_text(std::string text)
{
    std::lock_guard lock(m_mutex);
    m_clipboard = std::move(text);
    return {};
}

std::optional<std::string> HeadlessShell::clipboard_text()
{
    std::lock_guard lock(m_mutex);
    // Empty until the first set_clipboard_text; a copied empty string is still a value.
    return m_clipboard;
}

std::vector<std::string> HeadlessShell::opened_urls()
{
    std::lock_guard lock(m_mutex);
    return m_opened;
}

std::vector<platform::Theme> HeadlessShell::themes_set()
{
    std::lock_guard lock(m_mutex);
    return m_themes;
}

void HeadlessShell::answer_dialogs_with(std::vector<std::string> paths)
{
    std::lock_guard lock(m_mutex);
    // Replaces an answer not yet used; answers do not queue up.
    m_dialog_answer = std::move(paths);
}

std::vector<platform::FileDialogOptions> HeadlessShell::dialogs_shown()
{
    std::lock_guard lock(m_mutex);
    return m_dialogs;
}

std::optional<platform::WindowSpec> HeadlessShell::window_spec(std::string_view label)
{
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    if (it == m_windows.end())
        return std::nullopt;
    return it->second;
}

void HeadlessShell::register_uri_scheme(std::string scheme, platform::SchemeHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_schemes[std::move(scheme)] = std::move(handler);
}

std::optional<platform::SchemeResponse> HeadlessShell::fetch(std::string_view uri, std::string_view method)
{
    auto colon = uri.find("://");
    if (colon == std::string_view::npos)
        return std::nullopt;
    platform::SchemeHandler handler;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_schemes.find(uri.substr(0, colon));
        if (it == m_schemes.end())
            return std::nullopt;
        // The handler is copied so that it runs without the lock and survives being replaced
        // meanwhile.
        handler = it->second;
    }
    // The path as the web view gives it: after the host, still percent-encoded, without the query.
    std::string_view rest = uri.substr(colon + 3);
    auto slash = rest.find('/');
    std::string_view path = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
    path = path.substr(0, path.find_first_of("?#"));
    platform::SchemeRequest request { std::string(uri), std::string(path), std::string(method), "main" };
    // A promise can only be moved, so sharing it keeps the callback copyable and lets a handler
    // answer later from another thread.
    auto answer = std::make_shared<std::promise<platform::SchemeResponse>>();
    auto answered = answer->get_future();
    handler(std::move(request), [answer](platform::SchemeResponse response) { answer->set_value(std::move(response)); });
    // Blocks until the handler answers. It must answer once: a second set_value throws, and with
    // no answer the wait does not end.
    return answered.get();
}

}
