/*
 * Checks when a task's need for attention becomes a desktop notification and what that
 * notification says. Text and decision are first tested as plain functions. The fixture then puts
 * a recording notifier into the shell's state and feeds in window events and page views, so that
 * focus, the view of the focused window and the settings together decide what gets shown.
 */
#include "shell/task_notifications.h"
#include "window_fixture.h"

using namespace ostley;
using shell::AttentionKind;
using Kind = platform::WindowEventKind;

namespace {

// Stands in for the desktop and keeps each title and body in the order shown.
class RecordingNotifier final : public platform::Notifier {
public:
    void show(std::string title, std::string body) override { shown.push_back({ std::move(title), std::move(body) }); }
    std::vector<shell::NotificationText> shown;
};

class Notifications : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The notifier is shared: the shell sends to it while the test reads `shown` from the same
        // object.
        m_shell.state().get<shell::TaskNotifier>()->set(m_notifier);
        // One folder is a Windows path and one prompt has two lines, so the texts also cover
        // taking the last folder name and the first line.
        install_tasks({ entry("t1", "C:\\work\\shop", "Add a search box\nplease"), entry("t2", "/w/cart", "Fix totals") });
    }

    // Which of the tasks get a notification now.
    std::vector<std::string> notified(std::vector<std::string> const& ids)
    {
        m_notifier->shown.clear();
        std::vector<std::string> out;
        for (auto const& id : ids) {
            // Comparing the count before and after tells whether this very call showed something.
            // With t1 in the focused window, asking for t1 and t2 returns just t2.
            auto before = m_notifier->shown.size();
            shell::notify_task_attention(m_shell, id, { AttentionKind::NeedsApproval, "Run npm test" });
            if (m_notifier->shown.size() > before)
                out.push_back(id);
        }
        return out;
    }

    // An empty `task` means that the page reports no view.
    void view(std::string label, std::optional<std::string> task) { shell::record_window_view(*shell::app_windows(m_shell), label, std::move(task)); }

    std::shared_ptr<RecordingNotifier> m_notifier { std::make_shared<RecordingNotifier>() };
};

using Ids = std::vector<std::string>;

}

TEST(AttentionText, NamesTheTaskAndWhatHappened)
{
    struct Case {
        shell::TaskAttention attention;
        std::string title;
        std::string body;
    };
    // The detail text follows the task's title in the first five kinds. Done and Failed have fixed
    // sentences, so "ignored" must not appear.
    std::vector<Case> const cases = {
        { { AttentionKind::NeedsApproval, "Run npm test" }, "shop \u2014 Needs approval", "Add it: Run npm test" },
        { { AttentionKind::NeedsDecision, "Which port?" }, "shop \u2014 Needs a decision", "Add it: Which port?" },
        { { AttentionKind::YourTurn, "Out of budget" }, "shop \u2014 Your turn", "Add it: Out of budget" },
        { { AttentionKind::DoneAskedQuestion, "Ship it?" }, "shop \u2014 Done \u00b7 asked a question", "Add it: Ship it?" },
        { { AttentionKind::DoneSuggestion, "Add tests" }, "shop \u2014 Done \u00b7 suggestion", "Add it: Add tests" },
        { { AttentionKind::Done, "ignored" }, "shop \u2014 Done", "Add it: finished \u2014 review and merge" },
        { { AttentionKind::Failed, "ignored" }, "shop \u2014 Failed", "Add it: stopped with an error" },
    };
    for (auto const& c : cases) {
        auto text = shell::attention_text("shop", "Add it", c.attention);
        EXPECT_EQ(text.title, c.title);
        EXPECT_EQ(text.body, c.body);
    }
}

TEST(NotificationWanted, StaysQuietAboutWhatTheFocusedWindowShows)
{
    // The arguments are whether a window has the focus, what that window shows, and the task in
    // question. A view of "*" covers every task; no view covers none.
    EXPECT_FALSE(shell::notification_wanted(false, std::nullopt, "t1"));
    EXPECT_FALSE(shell::notification_wanted(true, "t1", "t1"));
    EXPECT_FALSE(shell::notification_wanted(true, "*", "t1"));
    EXPECT_TRUE(shell::notification_wanted(true, "t2", "t1"));
    EXPECT_TRUE(shell::notification_wanted(true, std::nullopt, "t1"));
}

TEST_F(Notifications, ADoneTaskGetsItsTitleAndBody)
{
    shell::notify_task_attention(m_shell, "t1", { AttentionKind::Done, "" });
    ASSERT_EQ(m_notifier->shown.size(), 1u);
    EXPECT_EQ(m_notifier->shown[0].title, "shop \u2014 Done");
    // The fixture's prompt goes on with "please" on a second line, which is left out.
    EXPECT_EQ(m_notifier->shown[0].body, "Add a search box: finished \u2014 review and merge");
}

TEST_F(Notifications, FollowWhatTheUserIsLookingAt)
{
    EXPECT_EQ(notified({ "t1", "t2", "gone" }), (Ids { "t1", "t2" })); // no window has the focus; "gone" is not live

    send(Kind::Focused, "main");
    EXPECT_EQ(notified({ "t1", "t2" }), (Ids { "t1", "t2" })); // the focused window reported no view
    view("main", "t1");
    EXPECT_EQ(notified({ "t1", "t2" }), (Ids { "t2" }));
    view("main", "*");
    EXPECT_EQ(notified({ "t1", "t2" }), (Ids {}));

    send(Kind::Unfocused, "main"); // the user went to another application
    EXPECT_EQ(notified({ "t1", "t2" }), (Ids { "t1", "t2" }));

    // The main window's last view is still "*", yet t2 is notified below: the view of the focused
    // window counts, not that of any other.
    send(Kind::Focused, "task-t1");
    view("task-t1", "t1");
    EXPECT_EQ(notified({ "t1", "t2" }), (Ids { "t2" }));
    send(Kind::Destroyed, "task-t1"); // its view goes with it
    EXPECT_EQ(notified({ "t1", "t2" }), (Ids { "t1", "t2" }));
}

TEST_F(Notifications, SwitchedOffInTheSettingsNothingIsShown)
{
    // Written before the first notification, because settings once read are answered from the
    // cache.
    write_file(ostley_dir() / "settings.json", R"({"notifications": false})");
    for (auto kind : { AttentionKind::NeedsApproval, AttentionKind::Done, AttentionKind::Failed })
        shell::notify_task_attention(m_shell, "t1", { kind, "x" });
    EXPECT_TRUE(m_notifier->shown.empty());
}

TEST(DesktopNotifier, WithoutADesktopShowingIsQuietlyDropped)
{
    // No session bus in the test's environment: the notification cannot go anywhere, and that is no fault.
    auto notifier = platform::desktop_notifier("ai.nestrel.ostley.test");
    notifier->show("title", "body");
    // An id with spaces cannot be a valid application id. Both calls pass by returning normally,
    // as there is no result to check.
    auto invalid = platform::desktop_notifier("not an id");
    invalid->show("title", "body");
}
