/*
 * Hands desktop notifications from whichever thread asks to the default main context, where
 * GNotification sends them. The notifier packs its strings into a heap object, the main context
 * runs the sending callback on it, and GLib's destroy hook then deletes it. The notifier itself is
 * not touched after the hand-over, so it may be gone before the callback runs.
 */
#include "platform/notifications.h"

#include <gio/gio.h>

#include <mutex>

namespace ostley::platform {

namespace {

    // Carries its own copy of the application id, so the callback needs nothing from the notifier.
    struct Pending {
        std::string app_id;
        std::string title;
        std::string body;
    };

    // The application notifications are sent under. GNotification needs a registered GApplication;
    // when the shell runs none, a non-unique one is registered for this purpose alone.
    GApplication* notifying_application(std::string const& app_id)
    {
        if (auto* running = g_application_get_default())
            return running;
        static std::once_flag once;
        static GApplication* own = nullptr;
        // One attempt per process: if the id is invalid or registration fails, `own` stays null,
        // later notifications are dropped silently, and a different `app_id` is not tried.
        std::call_once(once, [&] {
            if (!g_application_id_is_valid(app_id.c_str()))
                return;
            auto* app = g_application_new(app_id.c_str(), G_APPLICATION_NON_UNIQUE);
            GError* error = nullptr;
            if (!g_application_register(app, nullptr, &error)) {
                g_clear_error(&error);
                g_object_unref(app);
                return;
            }
            own = app;
        });
        return own;
    }

    gboolean send_pending(gpointer data)
    {
        auto* pending = static_cast<Pending*>(data);
        if (auto* app = notifying_application(pending->app_id)) {
            GNotification* notification = g_notification_new(pending->title.c_str());
            g_notification_set_body(notification, pending->body.c_str());
            g_application_send_notification(app, nullptr, notification);
            g_object_unref(notification);
        }
        // GLib would call the function again for any other answer, showing the same notification
        // repeatedly.
        return G_SOURCE_REMOVE;
    }

    class GioNotifier final : public Notifier {
    public:
        explicit GioNotifier(std::string app_id)
            : m_app_id(std::move(app_id))
        {
        }

        // Callers are worker threads; D-Bus replies belong to the main context, so the send is made there.
        void show(std::string title, std::string body) override
        {
            g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, send_pending,
                new Pending { m_app_id, std::move(title), std::move(body) },
                +[](gpointer data) { delete static_cast<Pending*>(data); });
        }

    private:
        std::string m_app_id;
    };

}

std::shared_ptr<Notifier> desktop_notifier(std::string app_id)
{
    return std::make_shared<GioNotifier>(std::move(app_id));
}

}
