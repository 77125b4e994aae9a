/*
 * Opens, titles and tracks the windows that show a single task, and keeps their geometry in the
 * task registry so that they can be reopened. The window label is the link between the two sides:
 * create_task_window builds it from the task id, and the event handler takes the id back out of it
 * to find the record. Geometry goes to the registry first and reaches the disk only through
 * save_tasks_json. Views and focus live in the shared window state, which is reached under its
 * lock.
 */
#include "shell/task_windows.h"

#include "shell/quit.h"
#include "shell/task_registry_link.h"
#include "base/unicode_text.h"
#include "shell/window_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostley::shell {

namespace {

    constexpr std::string_view label_prefix = "task-";
    constexpr std::string_view title_separator = " \u2014 ";
    constexpr std::size_t title_line_limit = 60;

    // Narrows to the nearest value T can hold instead of wrapping: for a 32-bit unsigned T, -5
    // becomes 0. T's own limits have to fit in a long long.
    template<typename T>
    T saturate(long long value)
    {
        return T(std::clamp<long long>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    }

    std::string live_task_title(platform::WebviewShell& app, std::string_view task_id)
    {
        auto source = task_registry(app)->live_task_title_source(task_id);
        // A task that is not live still gets a title, made of the fallback name and "task", so a
        // window can be created for it.
        if (!source)
            return task_window_title("", "");
        return task_window_title(source->cwd, source->prompt);
    }

}

// The id is put unescaped into the window label and the page route, so widening this character set
// affects both.
bool valid_task_id(std::string_view id)
{
    if (id.empty() || id.size() > 64)
        return false;
    return std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::optional<std::string_view> task_id_of_label(std::string_view label)
{
    if (!label.starts_with(label_prefix))
        return std::nullopt;
    // The result is a view into `label` and must not outlive it. The bare prefix "task-" leaves an
    // empty id, which valid_task_id turns down.
    auto id = label.substr(label_prefix.size());
    if (!valid_task_id(id))
        return std::nullopt;
    return id;
}

std::string task_window_title(std::string_view folder, std::string_view prompt)
{
    // Trailing separators go first, or the last name of "/work/app/" would be empty instead of
    // "app". A folder of separators alone, such as "/", ends up empty and takes the fallback name.
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
        folder.remove_suffix(1);
    auto cut = folder.find_last_of("/\\");
    std::string name(cut == std::string_view::npos ? folder : folder.substr(cut + 1));
    if (name.empty())
        name = "Vemra Ostley";

    // The prompt is its title text already: the task registry takes the wrapping of a resume,
    // continue or fork prompt away (it owns the prompt titles, which stand above this module).
    std::string line;
    std::string_view rest = prompt;
    // Takes lines until one has text after trimming: "\n  fix it \nmore" gives "fix it". A prompt
    // of blank lines ends at the last one with `line` still empty.
    while (line.empty()) {
        auto end = rest.find('\n');
        line = std::string(trim_unicode(rest.substr(0, end)));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    if (line.empty())
        line = "task";
    // Counted in Unicode scalars, not bytes, so the cut does not split a UTF-8 sequence. A line of
    // 61 scalars becomes 60 and the ellipsis.
    if (scalar_count(line) > title_line_limit)
        line = std::string(scalar_prefix(line, title_line_limit)) + "\u2026";
    return name + std::string(title_separator) + line;
}

std::optional<std::pair<std::string, std::string>> task_title_parts(platform::WebviewShell& app, std::string_view task_id)
{
    auto source = task_registry(app)->live_task_title_source(task_id);
    if (!source)
        return std::nullopt;
    auto title = task_window_title(source->cwd, source->prompt);
    auto split = title.find(title_separator);
    if (split == std::string::npos)
        return std::pair<std::string, std::string> { "Vemra Ostley", "task" };
    return std::pair { title.substr(0, split), title.substr(split + title_separator.size()) };
}

Result<void> create_task_window(platform::WebviewShell& app, std::string_view task_id, std::optional<WindowDesc> saved)
{
    if (!valid_task_id(task_id))
        return fail("invalid task id");
    auto label = fmt::format("{}{}", label_prefix, task_id);
    // One window per task: a second request for the same id only brings the first window forward
    // and leaves its geometry and record alone.
    if (app.has_window(label))
        return app.focus_window(label); // brings it out of the minimised state and shows it, too

    platform::WindowSpec spec {
        .label = label,
        .title = live_task_title(app, task_id),
        .page = fmt::format("index.html#/task/{}", task_id),
        .width = task_window_width,
        .height = task_window_height,
        .min_width = task_window_min_width,
        .min_height = task_window_min_height,
    };
    // A saved size is raised to the minimum, so a recorded width of 0 opens at 640, and is capped
    // at what an int holds. Without a saved window the position stays unset in the spec.
    if (saved) {
        spec.width = saturate<int>(std::max<long long>(saved->width, task_window_min_width));
        spec.height = saturate<int>(std::max<long long>(saved->height, task_window_min_height));
        spec.x = saved->x;
        spec.y = saved->y;
    }
    // A failed creation returns here, before the record is touched. After a success the geometry
    // is read back from the shell, so the record holds the size and place the window really got.
    TRY(app.create_window(std::move(spec)));
    record_window_geometry(app, label);
    task_registry(app)->save_tasks_json();
    return {};
}

void record_window_geometry(platform::WebviewShell& app, std::string_view label)
{
    auto task_id = task_id_of_label(label);
    if (!task_id)
        return;
    // The shell reports logical pixels, the unit the record keeps.
    auto geometry = app.window_geometry(label);
    if (!geometry)
        return;
    WindowDesc desc {
        .label = std::string(label),
        .x = saturate<std::int32_t>(geometry->x),
        .y = saturate<std::int32_t>(geometry->y),
        .width = saturate<std::uint32_t>(geometry->width),
        .height = saturate<std::uint32_t>(geometry->height),
    };
    task_registry(app)->set_live_task_window(*task_id, std::move(desc));
}

void record_window_view(Windows& windows, std::string_view label, std::optional<std::string> view)
{
    LockedWindowState state(windows);
    // An absent view erases the entry, so closed windows leave nothing behind in the map.
    if (!view) {
        if (auto it = state->views.find(label); it != state->views.end())
            state->views.erase(it);
        return;
    }
    state->views.insert_or_assign(std::string(label), std::move(*view));
}

void restore_task_windows(platform::WebviewShell& app)
{
    // The result is dropped on purpose, so one window that fails to open does not keep the others
    // from being restored.
    for (auto const& saved : task_registry(app)->live_task_windows())
        (void)create_task_window(app, saved.task_id, saved.window);
}

void handle_window_event(platform::WebviewShell& app, platform::WindowEvent const& event)
{
    using Kind = platform::WindowEventKind;
    switch (event.kind) {
    case Kind::Moved:
    case Kind::Resized:
        // An event for a label without a window is dropped, so a late move cannot put back the
        // record that the Destroyed case cleared.
        if (!app.has_window(event.label))
            return;
        record_window_geometry(app, event.label);
        // The registry gets the new geometry on each event, but a drag sends many, so the file is
        // written only when a save turn is free. A later save carries the newest values.
        if (app_windows(app)->take_save_turn())
            task_registry(app)->save_tasks_json();
        return;
    case Kind::Destroyed: {
        record_window_view(*app_windows(app), event.label, std::nullopt);
        auto task_id = task_id_of_label(event.label);
        // After the quit flag the record keeps the window, so that it opens again at the next start.
        if (!task_id || quit_flag(app))
            return;
        task_registry(app)->set_live_task_window(*task_id, std::nullopt);
        task_registry(app)->save_tasks_json();
        return;
    }
    case Kind::Focused: {
        LockedWindowState state(*app_windows(app));
        state->focused = event.label;
        return;
    }
    case Kind::Unfocused: {
        LockedWindowState state(*app_windows(app));
        // Cleared only while this window still holds the focus: if B's Focused arrives before A's
        // Unfocused, B stays recorded.
        if (state->focused == event.label)
            state->focused.reset();
        return;
    }
    default:
        return;
    }
}

Result<void> open_task_window(platform::WebviewShell& app, std::string task_id)
{
    // No saved geometry is passed, so the window opens at the default size.
    return create_task_window(app, task_id, std::nullopt);
}

void set_window_view(std::shared_ptr<Windows> const& windows, commands::WindowLabel window, std::optional<std::string> task_id)
{
    record_window_view(*windows, window.label, std::move(task_id));
}

}
