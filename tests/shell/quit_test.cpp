/*
 * Follows a quit from the run events down to its effects: window geometry saved, tasks stopped
 * with a cause, and the cleanup steps run. The settings file decides whether tasks stop at all,
 * and the intent file whether the cause is a shutdown or an ordinary quit. A shell goes through
 * its quit once, so tests that need another run of the program build a new MovableShell with its
 * own tasks.
 */
#include "shell/quit.h"
#include "shell/quit_records.h"
#include "window_fixture.h"

#include <chrono>

using namespace ostley;

namespace {

class Quit : public WindowTest {
protected:
    std::filesystem::path intent_file() const { return ostley_dir() / "intent.json"; }
    // Replaces the whole settings file; fmt prints a bool as true or false, which is valid JSON.
    void stop_on_quit(bool on) { write_file(ostley_dir() / "settings.json", fmt::format(R"({{"stopOnQuit": {}}})", on)); }

    void run_event(platform::RunEventKind kind) { run_event(m_shell, kind); }
    void run_event(MovableShell& app, platform::RunEventKind kind)
    {
        // The callback only counts, which lets a test assert that no exit was held back.
        platform::RunEvent event { .kind = kind, .prevent_exit = [this] { ++m_prevented; } };
        shell::handle_run_event(app, event);
    }

    static std::uint64_t now()
    {
        return std::uint64_t(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    }

    int m_prevented { 0 };
};

}

TEST_F(Quit, WithoutStopOnQuitNoTaskStopsButTheFinalGeometryIsSaved)
{
    auto& registry = install_tasks({ entry("t1", "/w/a", "one") });
    ASSERT_TRUE(shell::create_task_window(m_shell, "t1", std::nullopt));
    // Moved just before the exit, so the x of 77 found on disk afterwards shows that the quit
    // saved the final position.
    m_shell.move("task-t1", { .x = 77, .y = 88, .width = 900, .height = 600 });
    stop_on_quit(false);
    run_event(platform::RunEventKind::ExitRequested);
    EXPECT_TRUE(registry.stops.empty());
    EXPECT_FALSE(std::filesystem::exists(intent_file()));
    EXPECT_EQ(saved_window("t1")->x, 77);

    // The next run of the program quits without stopping either.
    write_file(intent_file(), "kept as it is");
    MovableShell next;
    install_tasks(next, { entry("t1", "/w/a", "one") });
    run_event(next, platform::RunEventKind::ExitRequested);
    EXPECT_EQ(read_file(intent_file()), "kept as it is");
    EXPECT_EQ(m_prevented, 0);
}

TEST_F(Quit, TheIntentDecidesTheStopCause)
{
    // A fixed time makes the ages exact: a shutdown noted 600 seconds earlier still counts, one of
    // 601 does not, and one from the future does.
    constexpr std::uint64_t t = 1'700'000'000;
    struct Case {
        std::optional<std::string> intent; // the file before; none when absent
        shell::QuitCause cause;
        bool kept; // the file still holds the intent it held
    };
    std::vector<Case> const cases = {
        { std::nullopt, shell::QuitCause::Quit, false },
        { fmt::format(R"({{"kind":"shutdown","at":{}}})", t - 600), shell::QuitCause::Shutdown, true },
        { fmt::format(R"({{"kind":"shutdown","at":{}}})", t - 601), shell::QuitCause::Quit, false },
        { fmt::format(R"({{"kind":"shutdown","at":{}}})", t + 1000), shell::QuitCause::Shutdown, true },
        { fmt::format(R"({{"kind":"quit","at":{}}})", t), shell::QuitCause::Quit, false },
        { std::string("not an intent"), shell::QuitCause::Quit, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.intent.value_or("(no file)"));
        // Each case must start without the file that the previous one left behind.
        std::filesystem::remove(intent_file());
        if (c.intent)
            write_file(intent_file(), *c.intent);
        EXPECT_EQ(shell::read_quit_intent_at(t), c.cause);
        // Unless a valid shutdown is kept, the file ends up holding a quit at t, also when it was
        // missing or unreadable. For the case that already was a quit at t both texts are the
        // same.
        EXPECT_EQ(read_file(intent_file()), c.kept ? *c.intent : fmt::format(R"({{"kind":"quit","at":{}}})", t));
    }
}

TEST_F(Quit, StoppingOnQuitPassesTheIntentsCause)
{
    stop_on_quit(true);
    for (auto fresh : { true, false }) {
        SCOPED_TRACE(fresh);
        // 60 seconds lies well inside the limit of 600 and 6000 well outside, so the time the test
        // itself takes does not matter.
        auto at = now() - (fresh ? 60 : 6000);
        auto intent = fmt::format(R"({{"kind":"shutdown","at":{}}})", at);
        write_file(intent_file(), intent);
        MovableShell app; // a fresh run of the program each time
        auto& registry = install_tasks(app, { entry("t1", "/w/a", "one") });
        shell::on_quit(app);
        ASSERT_EQ(registry.stops.size(), 1u);
        EXPECT_EQ(registry.stops[0], fresh ? shell::QuitCause::Shutdown : shell::QuitCause::Quit);
        EXPECT_EQ(registry.saves, 1);
        auto after = json::from_text<shell::Intent>(read_file(intent_file()));
        ASSERT_TRUE(after);
        EXPECT_EQ(after->kind, fresh ? shell::IntentKind::Shutdown : shell::IntentKind::Quit);
        // A fresh intent keeps its time, while a stale one is rewritten with the current time, so
        // the two are equal exactly when it was fresh.
        EXPECT_EQ(after->at == at, fresh);
    }
}

TEST_F(Quit, AnExitRequestAndTheFinalExitQuitOnceAndCleanUpOnce)
{
    auto& registry = install_tasks({ entry("t1", "/w/a", "one") });
    stop_on_quit(true);
    std::vector<std::string> steps;
    final_exit_steps().add([&](platform::WebviewShell&) { steps.push_back("trash"); });
    final_exit_steps().add([&](platform::WebviewShell&) { steps.push_back("later step"); });
    run_event(platform::RunEventKind::ExitRequested);
    EXPECT_TRUE(shell::quit_flag(m_shell));
    // The request already stops the tasks, but the cleanup steps wait for the final exit.
    EXPECT_TRUE(steps.empty());
    run_event(platform::RunEventKind::Ready);
    run_event(platform::RunEventKind::Exit);
    // The final exit comes after a quit that has been carried out, so it must not stop or save a
    // second time. The steps run in the order they were added.
    EXPECT_EQ(registry.stops.size(), 1u);
    EXPECT_EQ(registry.saves, 1);
    EXPECT_EQ(steps, (std::vector<std::string> { "trash", "later step" }));
    EXPECT_EQ(m_prevented, 0);
}

TEST_F(Quit, WithoutAHomeFolderTheIntentIsNeitherReadNorWritten)
{
    drop_home();
    // With no place to look for an intent, the cause falls back to an ordinary quit, as it does
    // for a missing file.
    EXPECT_EQ(shell::read_quit_intent(), shell::QuitCause::Quit);
    EXPECT_FALSE(std::filesystem::exists(intent_file()));
}
