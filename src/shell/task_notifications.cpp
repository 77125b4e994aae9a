/*
 * Decides whether a task's change deserves a desktop notification, builds its text and shows it.
 * The decision combines the user's setting with the view of the focused window, both read under
 * the window-state mutex; the title lookup and the showing happen after that mutex is released.
 * The notifier comes from a managed holder that creates it on first use.
 */
#include "shell/task_notifications.h"

#include "platform/required_state.h"
#include "shell/settings.h"
#include "shell/task_windows.h"
#include "shell/window_state.h"

namespace ostley::shell {

namespace {

    constexpr std::string_view application_id = "ai.nestrel.ostley";

    std::string_view title_suffix(AttentionKind kind)
    {
        switch (kind) {
        case AttentionKind::NeedsApproval:
            return " \u2014 Needs approval";
        case AttentionKind::NeedsDecision:
            return " \u2014 Needs a decision";
        case AttentionKind::YourTurn:
            return " \u2014 Your turn";
        case AttentionKind::DoneAskedQuestion:
            return " \u2014 Done \u00b7 asked a question";
        case AttentionKind::DoneSuggestion:
            return " \u2014 Done \u00b7 suggestion";
        case AttentionKind::Done:
            return " \u2014 Done";
        case AttentionKind::Failed:
            return " \u2014 Failed";
        }
        return "";
    }

}

// For the name "repo" and the line "Fix login", Done gives the title "repo — Done" and the body
// "Fix login: finished — review and merge". Kinds other than Done and Failed append their own
// detail after the colon.
NotificationText attention_text(std::string_view name, std::string_view line, TaskAttention const& attention)
{
    NotificationText text { std::string(name) + std::string(title_suffix(attention.kind)), std::string(line) };
    switch (attention.kind) {
    case AttentionKind::Done:
        text.body += ": finished \u2014 review and merge";
        break;
    case AttentionKind::Failed:
        text.body += ": stopped with an error";
        break;
    default:
        text.body += ": " + attention.detail;
    }
    return text;
}

bool notification_wanted(bool notifications_on, std::optional<std::string_view> focused_view, std::string_view task_id)
{
    if (!notifications_on)
        return false;
    // With "t1" focused, "t1" stays quiet and "t2" notifies; a focused "*" silences both. No
    // value, meaning no focused window or one without a recorded view, lets the notification
    // through.
    if (focused_view)
        return *focused_view != task_id && *focused_view != "*";
    return true;
}

void notify_task_attention(platform::WebviewShell& app, std::string_view task_id, TaskAttention attention)
{
    bool wanted = false;
    {
        // The window-state mutex is taken before the settings cache lock, never the other way round.
        LockedWindowState state(*app_windows(app));
        auto settings = read_settings(app);
        std::optional<std::string_view> focused_view;
        if (state->focused) {
            if (auto it = state->views.find(*state->focused); it != state->views.end())
                focused_view = it->second;
        }
        // Worked out inside the scope because focused_view points into the views table, which is
        // only protected while the mutex is held.
        wanted = notification_wanted(settings.notifications, focused_view, task_id);
    }
    auto parts = task_title_parts(app, task_id);
    if (!parts || !wanted)
        return;
    auto text = attention_text(parts->first, parts->second, attention);
    platform::required_state<TaskNotifier>(app.state(), "shell::TaskNotifier")->get()->show(std::move(text.title), std::move(text.body));
}

std::shared_ptr<platform::Notifier> TaskNotifier::get()
{
    // Held across the creation too, so that two task threads arriving together share one notifier.
    // The returned shared pointer keeps it alive even if it is replaced while in use.
    std::lock_guard lock(m_mutex);
    if (!m_notifier)
        m_notifier = platform::desktop_notifier(std::string(application_id));
    return m_notifier;
}

void TaskNotifier::set(std::shared_ptr<platform::Notifier> notifier)
{
    std::lock_guard lock(m_mutex);
    m_notifier = std::move(notifier);
}

}
