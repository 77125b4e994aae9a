/*
 * Follows a task window from its title and label through opening, moving, closing and restoring.
 * The fixture installs a table of tasks whose entries carry a window record, and the tests send
 * window events by hand and then look at the shell's windows, the number of saves and the saved
 * table. A record lives as long as its window does, except at quit, where it stays so that the
 * next start can reopen the window. Focus and page views are kept beside this, per window label.
 */
#include "commands/dispatcher.h"
#include "shell/task_windows.h"
#include "window_fixture.h"

#include <thread>

using namespace ostley;
using Kind = platform::WindowEventKind;

namespace {

using TaskWindows = WindowTest;

// Builds a saved window record, where sizes are unsigned but positions may be negative.
shell::WindowDesc desc(std::string label, int x, int y, unsigned width, unsigned height)
{
    return { .label = std::move(label), .x = x, .y = y, .width = width, .height = height };
}

}

TEST(TaskWindowTitle, IsTheFolderNameAndThePromptsFirstLine)
{
    struct Case {
        std::string folder;
        std::string prompt;
        std::string title;
    };
    // Trailing separators of either kind are dropped before the last folder name is taken, and the
    // prompt gives its first line that is not blank, trimmed. With both empty the plain title is
    // used. Sixty characters fit; the sixty-first is replaced by an ellipsis.
    std::vector<Case> const cases = {
        { "C:\\work\\shop\\", "Add a search box\nand tests", "shop \u2014 Add a search box" },
        { "/home/u/shop//", "  \n \t \n  Fix the build  \nmore", "shop \u2014 Fix the build" },
        { "shop", "one", "shop \u2014 one" },
        { "", "", "Vemra Ostley \u2014 task" },
        { "///", "   \n  ", "Vemra Ostley \u2014 task" },
        { "/w/a", std::string(60, 'x'), "a \u2014 " + std::string(60, 'x') },
        { "/w/a", std::string(61, 'x'), "a \u2014 " + std::string(60, 'x') + "\u2026" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(shell::task_window_title(c.folder, c.prompt), c.title) << c.folder << " | " << c.prompt;

    // Each of these letters takes two bytes in UTF-8, so 61 letters are 122 bytes and the expected
    // 120 bytes are 60 letters. The limit counts characters, and a cut by bytes would keep just
    // 30.
    std::string letters;
    for (int i = 0; i < 61; ++i)
        letters += "\u00e9";
    auto title = shell::task_window_title("/w/a", letters);
    EXPECT_EQ(title, "a \u2014 " + letters.substr(0, 120) + "\u2026");
}

TEST(TaskWindowLabels, CarryAValidTaskId)
{
    EXPECT_EQ(shell::task_id_of_label("task-abc_1-2"), "abc_1-2");
    // Wrong are, in turn: no prefix, an empty id, a dot, a space, a prefix in the wrong case, and
    // a letter outside ASCII.
    for (auto const* label : { "main", "task-", "task-a.b", "task-a b", "Task-abc", "task-\u00e9" })
        EXPECT_FALSE(shell::task_id_of_label(label)) << label;
    // An id may be 64 characters long at most.
    EXPECT_TRUE(shell::valid_task_id(std::string(64, 'a')));
    EXPECT_FALSE(shell::valid_task_id(std::string(65, 'a')));
}

TEST_F(TaskWindows, OpeningMakesTheWindowOnceAndThenFocusesIt)
{
    auto& registry = install_tasks({ entry("abc", "/home/u/shop", "Add a search box\nand tests") });
    EXPECT_EQ(commands::run_now(m_shell, "open_task_window", R"({"taskId": "abc"})"), "null");
    auto spec = m_shell.spec("task-abc");
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->page, "index.html#/task/abc");
    EXPECT_EQ(spec->title, "shop \u2014 Add a search box");
    EXPECT_EQ(spec->width, 1040);
    EXPECT_EQ(spec->height, 760);
    EXPECT_EQ(spec->min_width, 640);
    EXPECT_EQ(spec->min_height, 480);
    // A first opening sets no position, as there is no record to take one from.
    EXPECT_FALSE(spec->x || spec->y);
    EXPECT_EQ(registry.saves, 1);
    auto window = saved_window("abc");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->label, "task-abc");
    EXPECT_EQ(window->width, 1040u);

    EXPECT_EQ(commands::run_now(m_shell, "open_task_window", R"({"taskId": "abc"})"), "null");
    // The second call found the window by its label and asked for the focus. It created nothing
    // and, as checked below, saved nothing.
    EXPECT_EQ(m_shell.window_labels().size(), 1u);
    EXPECT_EQ(m_shell.focus_requests(), 1);
    EXPECT_EQ(registry.saves, 1);

    // A refused focus is passed on to the page as the command's error, not swallowed.
    m_shell.refuse_focus(true);
    EXPECT_EQ(commands::run_now(m_shell, "open_task_window", R"({"taskId": "abc"})").error(), "the window manager refused the focus");
}

TEST_F(TaskWindows, AResumedTaskIsTitledByTheTaskItCarries)
{
    // The title leaves out the fixed words before the carried task and ends at the first line
    // break.
    install_tasks({ entry("r1", "/home/u/shop", "Resume this unfinished task: Add a search box\n\nEarlier work is on the branch.") });
    ASSERT_TRUE(shell::create_task_window(m_shell, "r1", std::nullopt));
    EXPECT_EQ(m_shell.spec("task-r1")->title, "shop \u2014 Add a search box");
}

TEST_F(TaskWindows, AnInvalidIdOpensNothing)
{
    install_tasks({});
    // Too long, a dot, a space and an empty id: none of them may become part of a window label.
    for (auto const& id : { std::string(65, 'a'), std::string("a.b"), std::string("a b"), std::string() }) {
        auto args = json::write_compact(json::Value(json::Object { { "taskId", json::Value(id) } }));
        EXPECT_EQ(commands::run_now(m_shell, "open_task_window", args).error(), "invalid task id") << id;
    }
    EXPECT_TRUE(m_shell.window_labels().empty());
}

TEST_F(TaskWindows, ATaskThatIsNotLiveGetsThePlainTitle)
{
    install_tasks({});
    // The window opens even without a live entry; just the title falls back.
    ASSERT_TRUE(shell::create_task_window(m_shell, "gone", std::nullopt));
    EXPECT_EQ(m_shell.spec("task-gone")->title, "Vemra Ostley \u2014 task");
    EXPECT_FALSE(shell::task_title_parts(m_shell, "gone"));
}

TEST_F(TaskWindows, TitlePartsSplitAtTheFirstSeparator)
{
    // The folder name itself holds the separator, so the full title is "my — app — Go" and the
    // split gives "my" and the rest.
    install_tasks({ entry("t1", "/w/my \u2014 app", "Go") });
    auto parts = shell::task_title_parts(m_shell, "t1");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->first, "my");
    EXPECT_EQ(parts->second, "app \u2014 Go");
}

TEST_F(TaskWindows, RestoringReopensRecordedWindowsClampedToTheMinimum)
{
    // t1 is smaller than the minimum of 640 by 480 and lies at a negative x, "bad id" is no valid
    // id, and t2 has no window record. Two windows are therefore reopened.
    install_tasks({
        entry("t1", "/w/a", "one", desc("task-t1", -1200, 40, 500, 300)),
        entry("bad id", "/w/b", "two", desc("task-bad id", 0, 0, 800, 600)),
        entry("t2", "/w/c", "three"),
        entry("t3", "/w/d", "four", desc("task-t3", 10, 20, 900, 700)),
    });
    shell::restore_task_windows(m_shell);
    EXPECT_EQ(m_shell.window_labels(), (std::vector<std::string> { "task-t1", "task-t3" }));
    auto t1 = m_shell.spec("task-t1");
    EXPECT_EQ(t1->width, 640);
    EXPECT_EQ(t1->height, 480);
    // The size is raised to the minimum but the position is kept, since a screen left of the main
    // one has negative coordinates.
    EXPECT_EQ(t1->x, -1200);
    EXPECT_EQ(t1->y, 40);
    auto t3 = m_shell.spec("task-t3");
    EXPECT_EQ(t3->width, 900);
    EXPECT_EQ(t3->x, 10);
}

TEST_F(TaskWindows, MovesRecordGeometryAndSaveAtMostOnceASecond)
{
    auto& registry = install_tasks({ entry("t1", "/w/a", "one") });
    ASSERT_TRUE(shell::create_task_window(m_shell, "t1", std::nullopt));
    // Opening saves too, so later saves are counted from here.
    int const saves_after_open = registry.saves;

    auto start = std::chrono::steady_clock::now();
    int x = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2500)) {
        // The window is moved before the event is sent, because the event names just the window
        // and its geometry is read from the shell.
        m_shell.move("task-t1", { .x = ++x, .y = 5, .width = 700, .height = 500 });
        send(Kind::Moved, "task-t1");
        // Short steps give many moves within each second, so saving on every move would far exceed
        // the limit checked below.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A save on the first move, then one a second: three in 2.5 s, or two when a loaded machine
    // holds the loop back past a second's turn; never more.
    EXPECT_GE(registry.saves - saves_after_open, 2);
    EXPECT_LE(registry.saves - saves_after_open, 3);
    // The last move is in the record, to be written by the next save of any kind.
    registry.save_tasks_json();
    // `x` holds the last step, which the throttle may have kept out of the file until the explicit
    // save above.
    EXPECT_EQ(saved_window("t1")->x, x);
    EXPECT_EQ(saved_window("t1")->width, 700u);
}

TEST_F(TaskWindows, GeometrySaturatesAndOnlyTaskWindowsChangeARecord)
{
    auto& registry = install_tasks({ entry("t1", "/w/a", "one") });
    ASSERT_TRUE(shell::create_task_window(m_shell, "t1", std::nullopt));
    // A negative width cannot be stored as unsigned: a plain conversion would turn -5 into
    // 4294967291, so it is expected as 0.
    m_shell.move("task-t1", { .x = -3, .y = 4, .width = -5, .height = 480 });
    shell::record_window_geometry(m_shell, "task-t1");
    // Recording changes the table in memory, and saved_window is checked once that has been saved.
    registry.save_tasks_json();
    auto window = saved_window("t1");
    EXPECT_EQ(window->x, -3);
    EXPECT_EQ(window->width, 0u);

    ASSERT_TRUE(m_shell.create_window({ .label = "main" }));
    int before = registry.saves;
    // Waits out the one-second throttle started by the save on opening; without it the next event
    // might not save.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    send(Kind::Resized, "main");
    EXPECT_EQ(registry.saves, before + 1); // the main window's moves save too, throttled alike
    send(Kind::Moved, "task-gone"); // a window that no longer exists
    EXPECT_EQ(registry.saves, before + 1);
}

TEST_F(TaskWindows, ClosingBeforeQuitClearsTheRecordAndAfterQuitKeepsIt)
{
    auto& registry = install_tasks({ entry("t1", "/w/a", "one"), entry("t2", "/w/b", "two") });
    ASSERT_TRUE(shell::create_task_window(m_shell, "t1", std::nullopt));
    ASSERT_TRUE(shell::create_task_window(m_shell, "t2", std::nullopt));
    ASSERT_TRUE(m_shell.close_window("task-t1"));
    int before = registry.saves;
    // The event is sent by hand after the window has been closed, and it is the event that clears
    // the record.
    send(Kind::Destroyed, "task-t1");
    // Saved at once although the openings have just saved, so closing is not held back by the
    // throttle for moves.
    EXPECT_EQ(registry.saves, before + 1);
    EXPECT_FALSE(saved_window("t1"));

    platform::RunEvent exit { .kind = platform::RunEventKind::Exit };
    // From this event on the shell counts as quitting, so windows destroyed afterwards keep their
    // records.
    shell::handle_run_event(m_shell, exit);
    ASSERT_TRUE(m_shell.close_window("task-t2"));
    send(Kind::Destroyed, "task-t2");
    EXPECT_TRUE(saved_window("t2"));

    // The next start restores the saved table and reopens it.
    MovableShell next;
    // Loads the table from the file into a second shell, so what is restored comes from disk and
    // not from the first shell's memory.
    install_tasks(next, tasks::load_manifest(tasks_file(), 0).tasks);
    shell::restore_task_windows(next);
    // t1 was closed before quitting and stays closed.
    EXPECT_EQ(next.window_labels(), std::vector<std::string> { "task-t2" });
}

TEST_F(TaskWindows, FocusAndViewsFollowTheWindowsAndTheirPages)
{
    install_tasks({});
    send(Kind::Focused, "main");
    EXPECT_EQ(window_state()->focused, "main");
    // Losing the focus clears it just for the window that holds it. If the event of the old window
    // arrives after that of the new one, the new focus survives.
    send(Kind::Unfocused, "task-x");
    EXPECT_EQ(window_state()->focused, "main");

    // The last argument is the calling window, under whose label the view is stored.
    EXPECT_EQ(commands::run_now(m_shell, "set_window_view", R"({"taskId": "t1"})", "main"), "null");
    EXPECT_EQ(commands::run_now(m_shell, "set_window_view", R"({"taskId": "*"})", "task-t2"), "null");
    EXPECT_EQ(window_state()->views,
        (std::map<std::string, std::string, std::less<>> { { "main", "t1" }, { "task-t2", "*" } }));
    // A null taskId and a missing one both remove the entry for that window.
    EXPECT_EQ(commands::run_now(m_shell, "set_window_view", R"({"taskId": null})", "main"), "null");
    EXPECT_EQ(commands::run_now(m_shell, "set_window_view", "{}", "task-t2"), "null");
    EXPECT_TRUE(window_state()->views.empty());

    ASSERT_TRUE(commands::run_now(m_shell, "set_window_view", R"({"taskId": "t1"})", "main"));
    // A destroyed window takes its view along, so a closed page cannot go on silencing
    // notifications.
    send(Kind::Destroyed, "main");
    EXPECT_TRUE(window_state()->views.empty());
    EXPECT_EQ(window_state()->focused, "main"); // left behind until another window takes the focus
    send(Kind::Unfocused, "main");
    EXPECT_FALSE(window_state()->focused);
}
