#pragma once

// Desktop notifications: a title and a body shown by the desktop under the application's identity.

#include <memory>
#include <string>

namespace ostley::platform {

class Notifier {
public:
    virtual ~Notifier() = default;
    // Shows one notification; a desktop that cannot show it is not an error anyone is told of.
    virtual void show(std::string title, std::string body) = 0;
};

// Notifications through GNotification (the freedesktop notification service on Linux), sent by the
// running GApplication, or by one registered for `app_id` on first use when the process has none.
std::shared_ptr<Notifier> desktop_notifier(std::string app_id);

}
