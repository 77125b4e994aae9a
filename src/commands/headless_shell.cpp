#include "commands/headless_shell.h"

#include <fmt/format.h>

namespace ostley::commands {

HeadlessShell::HeadlessShell(EventSink sink)
    : m_sink(std::move(sink))
    , m_version(OSTLEY_VERSION)
{
}

void HeadlessShell::emit(std::string_view event, std::string payload_json)
{
    if (m_sink)
        m_sink("*", event, payload_json);
}

void HeadlessShell::emit_to(std::string_view label, std::string_view event, std::string payload_json)
{
    if (m_sink)
        m_sink(label, event, payload_json);
}

Result<void> HeadlessShell::create_window(platform::WindowSpec spec)
{
    std::lock_guard lock(m_mutex);
    if (m_windows.contains(spec.label))
        return fail(fmt::format("a window labelled `{}` already exists", spec.label));
    auto label = spec.label;
    m_windows.emplace(std::move(label), std::move(spec));
    return {};
}

std::vector<std::string> HeadlessShell::window_labels()
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> labels;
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
    return platform::WindowGeometry { s.x.value_or(0), s.y.value_or(0), s.width, s.height, s.maximized };
}

void HeadlessShell::show_file_dialog(platform::FileDialogOptions, std::function<void(std::vector<std::string>)> done)
{
    done({}); // as if the user cancelled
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
    m_opened.emplace_back(path);
    return {};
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
    return m_clipboard;
}

std::vector<std::string> HeadlessShell::opened_urls()
{
    std::lock_guard lock(m_mutex);
    return m_opened;
}

std::optional<platform::WindowSpec> HeadlessShell::window_spec(std::string_view label)
{
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    if (it == m_windows.end())
        return std::nullopt;
    return it->second;
}

}
