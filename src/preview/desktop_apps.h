#pragma once

#include <mutex>

namespace ostley::desktop_apps {

// Desktop apps launched or attached for preview.
struct DesktopApps {
    std::mutex mutex;
};

// Empties the table of desktop apps, ending each app's process tree.
// FIXME: the table holds nothing until desktop-app previews land.
inline void stop_all_desktop_apps(DesktopApps& apps)
{
    std::lock_guard lock(apps.mutex);
}

}
