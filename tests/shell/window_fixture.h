/*
 * Gives window tests a shell, a task registry and a fixture that joins them. The shell forwards to
 * a headless AppShell and steps in just for geometry and focus; the registry keeps a real
 * live-task table but counts saves and records stops. install_tasks puts the registry into the
 * shell's managed state, where the code under test looks it up, and send delivers window events to
 * that code. Tests then read the counters, or tasks.json through saved_window.
 */
#pragma once

#include "shell/quit.h"
#include "shell/run_events.h"
#include "shell/task_registry_link.h"
#include "shell/task_windows.h"
#include "shell/window_state.h"
#include "support/app_shell.h"
#include "tasks/live_task_table.h"
#include "tasks/task_runtime.h"
#include "temp_home.h"

#include <atomic>
#include <map>

// A headless shell prepared as the application's, whose windows can be moved and resized as a user
// would, and whose focus requests can be made to fail.
class MovableShell final : public ostley::platform::WebviewShell {
public:
    using Geometry = ostley::platform::WindowGeometry;

    void emit(std::string_view e, std::string p) override { m_inner.emit(e, std::move(p)); }
    void emit_to(std::string_view l, std::string_view e, std::string p) override { m_inner.emit_to(l, e, std::move(p)); }
    ostley::Result<void> create_window(ostley::platform::WindowSpec spec) override { return m_inner.create_window(std::move(spec)); }
    std::vector<std::string> window_labels() override { return m_inner.window_labels(); }
    bool has_window(std::string_view label) override { return m_inner.has_window(label); }
    // Counts the request before deciding, so refused requests count too. A refused one never
    // reaches the inner shell, whose focus stays as it was.
    ostley::Result<void> focus_window(std::string_view label) override
    {
        ++m_focus_requests;
        if (m_refuse_focus)
            return ostley::fail("the window manager refused the focus");
        return m_inner.focus_window(label);
    }
    ostley::Result<void> close_window(std::string_view label) override
    {
        // Forgets the moved geometry, so that a later window with the same label starts from the
        // inner shell's geometry and not from the old position.
        m_moved.erase(std::string(label));
        return m_inner.close_window(label);
    }
    // Checks that the window exists first, since move accepts any label and a leftover entry must
    // not make an absent window seem present. A moved geometry then wins over the inner shell's.
    std::optional<Geometry> window_geometry(std::string_view label) override
    {
        if (!m_inner.has_window(label))
            return std::nullopt;
        if (auto it = m_moved.find(std::string(label)); it != m_moved.end())
            return it->second;
        return m_inner.window_geometry(label);
    }
    void set_theme(ostley::platform::Theme t) override { m_inner.set_theme(t); }
    void show_file_dialog(ostley::platform::FileDialogOptions o, std::function<void(std::vector<std::string>)> d) override
    {
        m_inner.show_file_dialog(std::move(o), std::move(d));
    }
    ostley::Result<void> open_url(std::string_view u) override { return m_inner.open_url(u); }
    ostley::Result<void> reveal_item(std::string_view p) override { return m_inner.reveal_item(p); }
    ostley::Result<void> set_clipboard_text(std::string t) override { return m_inner.set_clipboard_text(std::move(t)); }
    std::optional<std::string> clipboard_text() override { return m_inner.clipboard_text(); }
    void request_exit(int c) override { m_inner.request_exit(c); }
    ostley::Result<void> restart() override { return m_inner.restart(); }
    std::optional<std::string> resource_folder() override { return m_inner.resource_folder(); }
    ostley::platform::ManagedState& state() override { return m_inner.state(); }
    std::string const& product_name() override { return m_inner.product_name(); }
    std::string const& version() override { return m_inner.version(); }
    std::string const& identifier() override { return m_inner.identifier(); }

    // Changes what window_geometry reports and nothing more. No event is raised, so a test that
    // needs the handler to notice has to call send as well.
    void move(std::string const& label, Geometry geometry) { m_moved[label] = geometry; }
    // Shows what a window was created with, which moving it doesn't alter.
    std::optional<ostley::platform::WindowSpec> spec(std::string_view label) { return m_inner.window_spec(label); }
    void refuse_focus(bool refuse) { m_refuse_focus = refuse; }
    int focus_requests() const { return m_focus_requests; }

private:
    // Holds the real windows and the managed state; this class adds no second copy of either.
    AppShell m_inner;
    // Has entries just for labels that were moved. The keys are strings, so the lookups by string
    // view build one first.
    std::map<std::string, Geometry> m_moved;
    bool m_refuse_focus { false };
    int m_focus_requests { 0 };
};

// A task runtime's live-task table of its own, counting its saves and the stops asked of it.
class CountingRegistry final : public ostley::shell::TaskRegistryLink {
public:
    // Gives direct access to the table's contents, so a test can fill it without going through the
    // link and without adding to the save count.
    ostley::tasks::LiveTasks& live_tasks() { return m_runtime->live_tasks; }

    std::optional<ostley::shell::TaskTitleSource> live_task_title_source(std::string_view id) override
    {
        return m_table.live_task_title_source(id);
    }
    bool set_live_task_window(std::string_view id, std::optional<ostley::shell::WindowDesc> w) override
    {
        return m_table.set_live_task_window(id, std::move(w));
    }
    std::vector<ostley::shell::SavedTaskWindow> live_task_windows() override { return m_table.live_task_windows(); }
    // Counts and then really saves, so a test can check both how often a save was asked for and
    // what was written.
    void save_tasks_json() override
    {
        ++saves;
        m_table.save_tasks_json();
    }
    // Records the cause and leaves the tasks alone. The order of the entries is the order of the
    // requests.
    void stop_live_tasks(ostley::platform::WebviewShell&, ostley::shell::QuitCause cause) override { stops.push_back(cause); }

    // Atomic, so that a save made on another thread can be counted while the test reads the
    // number.
    std::atomic<int> saves { 0 };
    std::vector<ostley::shell::QuitCause> stops;

private:
    // Must stay declared before m_table: members are initialised in declaration order, and the
    // table is built from this pointer. Both then work on the same runtime, so tasks inserted
    // through live_tasks show up in the table.
    std::shared_ptr<ostley::tasks::TaskRuntime> m_runtime { std::make_shared<ostley::tasks::TaskRuntime>() };
    ostley::tasks::LiveTaskTable m_table { m_runtime };
};

// Owns one shell per test inside a temporary home, so the window state, registry slot and tasks
// file start afresh each time.
class WindowTest : public TempHome {
protected:

    std::filesystem::path tasks_file() const { return ostley_dir() / "tasks.json"; }
    // The focus and views of the shell's windows.
    ostley::shell::LockedWindowState window_state() { return ostley::shell::LockedWindowState(*ostley::shell::app_windows(m_shell)); }

    // Fills in the fields that window tests don't care about with fixed values. Without a window
    // argument the entry stands for a task that has no saved window.
    static ostley::tasks::Entry entry(std::string id, std::string cwd, std::string prompt,
        std::optional<ostley::shell::WindowDesc> window = std::nullopt)
    {
        ostley::tasks::Entry e;
        e.live = { .task_id = std::move(id), .prompt = std::move(prompt), .cwd = std::move(cwd), .workspace = "/w",
            .branch = "nestrel/x", .isolation = "worktree", .perm = "manual" };
        e.window = std::move(window);
        return e;
    }

    // Links the shell to a counting registry over a live-task table of its own that holds these
    // tasks, in this order.
    CountingRegistry& install_tasks(std::vector<ostley::tasks::Entry> entries) { return install_tasks(m_shell, std::move(entries)); }
    // Takes the shell as a parameter so that a test can set up a second one beside m_shell.
    CountingRegistry& install_tasks(MovableShell& shell, std::vector<ostley::tasks::Entry> entries)
    {
        auto registry = std::make_shared<CountingRegistry>();
        // Inserting backwards keeps the caller's order. For {a, b}, b goes in first and a second,
        // so the table, newest first, lists a, b.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) // the table lists the newest first
            registry->live_tasks().insert({ .live = it->live, .window = it->window });
        // The local pointer ends with this function, so the returned reference is good just as
        // long as the slot holds the registry.
        shell.state().get<ostley::shell::TaskRegistrySlot>()->set(registry);
        return *registry;
    }

    // Reads the file and not the live table, so a change shows up after a save and not before.
    std::optional<ostley::shell::WindowDesc> saved_window(std::string_view id)
    {
        auto manifest = ostley::tasks::load_manifest(tasks_file(), 0);
        for (auto const& e : manifest.tasks) {
            if (e.live.task_id == id)
                return e.window;
        }
        // An empty result is also right for a task saved without a window, so an unknown id is
        // reported as a failure to keep the two apart.
        ADD_FAILURE() << "no task " << id;
        return std::nullopt;
    }

    ostley::shell::FinalExitSteps& final_exit_steps() { return *m_shell.state().get<ostley::shell::FinalExitSteps>(); }

    // Calls the handler directly on the test's thread, so its immediate effects can be checked on
    // the next line. Fields other than the kind and label keep their defaults.
    void send(ostley::platform::WindowEventKind kind, std::string label)
    {
        ostley::shell::handle_window_event(m_shell, { .kind = kind, .label = std::move(label) });
    }

    MovableShell m_shell;
};
