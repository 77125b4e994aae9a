#pragma once

// Desktop notifications about tasks that need the user or have finished, kept quiet for the task the
// user is looking at.

#include "platform/notifications.h"
#include "platform/webview_shell.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::shell {

enum class AttentionKind : std::uint8_t { NeedsApproval, NeedsDecision, YourTurn, DoneAskedQuestion, DoneSuggestion, Done, Failed };

struct TaskAttention {
    AttentionKind kind { AttentionKind::Done };
    std::string detail; // the one-line detail of the first five kinds
};

struct NotificationText {
    std::string title;
    std::string body;
};

// The texts of a notification, from the two halves of the task's window title.
NotificationText attention_text(std::string_view name, std::string_view line, TaskAttention const& attention);

// Whether to notify: never with notifications off; otherwise unless the focused window (its view
// given when it reported one) shows this task or every task.
bool notification_wanted(bool notifications_on, std::optional<std::string_view> focused_view, std::string_view task_id);

// Called by the task runs from their own threads; shows nothing for a task that is not live.
void notify_task_attention(platform::WebviewShell& app, std::string_view task_id, TaskAttention attention);

// The notifier used: GNotification under the application's identity, made on first use, unless
// replaced. The application keeps one under management.
class TaskNotifier {
public:
    std::shared_ptr<platform::Notifier> get();
    void set(std::shared_ptr<platform::Notifier> notifier); // nullptr: the desktop's again

private:
    std::mutex m_mutex;
    std::shared_ptr<platform::Notifier> m_notifier;
};

}
